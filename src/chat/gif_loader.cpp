/*
 * Gets the bytes of a GIF on worker threads and publishes them through the loader's properties. A
 * changed input schedules one reload, which raises the generation number and passes copies of the
 * inputs to a worker; there load reads the cached file or downloads and stores it. The result is
 * queued back to the application object's thread, where apply accepts it only if its generation is
 * still the latest. Workers never touch the loader's fields, so these need no lock.
 */
#include "gif_loader.h"

#include "chat/gif_file_manager.h"
#include "chat/tenor_gif.h"
#include "platform/log.h"
#include "platform/network_trust.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <optional>

namespace wp {

// The defaults describe a failure, so returning {} from load reports a failed load without bytes.
struct GifLoader::Result {
    Status status = Status::failed;
    QByteArray data;
    bool fromCache = false;
};

namespace {

const QString kArea = QStringLiteral("GIFCache");

// Own workers: a stalled download must not hold up the application's shared pool.
QThreadPool *gifWorkers()
{
    // The application object owns the pool and deletes it; the QPointer then reads null instead of
    // dangling.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // At most four loads run at once; further ones wait in the pool's queue.
        pool->setMaxThreadCount(4);
    }
    return pool;
}

bool isGif(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // canRead only looks at the start of the data, so a frame is decoded as well: a GIF header
    // with nothing decodable behind it is rejected.
    return reader.canRead() && !reader.read().isNull();
}

// A plain GET of a peer-supplied address, run on a worker thread.
std::optional<QByteArray> download(const QString &fileID, const QString &urlString)
{
    const std::optional<QUrl> webUrl = webUrlFromText(urlString);
    if (!webUrl) {
        logLine(kArea, QStringLiteral("GIF %1 has no web address to load from").arg(fileID));
        return std::nullopt;
    }
    const QUrl &url = *webUrl;
    // Created here because a network manager must be used on the thread it belongs to, which is
    // this worker.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    NetworkTrust::apply(request);
    // A redirect may not lead from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(GifLoader::kTransferTimeoutMs);

    QNetworkReply *reply = manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    // Stops early when the announced length is over the limit. A missing or understated length is
    // caught by the byte count in the next handler.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > GifLoader::kMaxGifBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (tooLarge)
            return;
        // Asks for at most one byte beyond the limit, enough to tell "exactly full" from "too
        // large". With 4,000,000 bytes held, up to 194,305 more are read; a body of exactly
        // 4,194,304 bytes is accepted.
        body += reply->read(GifLoader::kMaxGifBytes + 1 - body.size());
        if (body.size() > GifLoader::kMaxGifBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // An abort or a timeout also ends in the finished signal, so the loop is left on those paths
    // too. A reply that has already finished would not signal again, hence the check.
    if (!reply->isFinished())
        loop.exec();

    // Picks up bytes still buffered when the loop ended, under the same limit.
    if (!tooLarge && reply->bytesAvailable() > 0)
        body += reply->read(GifLoader::kMaxGifBytes + 1 - body.size());
    tooLarge = tooLarge || body.size() > GifLoader::kMaxGifBytes;
    // Status and error text are copied out before the reply is deleted.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString why = reply->errorString();
    const bool ok = !tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
    delete reply;
    // Tested before the general failure, because the abort also sets a network error and would
    // otherwise be logged as a failed download.
    if (tooLarge) {
        logLine(kArea, QStringLiteral("GIF %1 is larger than %2 bytes; not loaded").arg(fileID).arg(GifLoader::kMaxGifBytes));
        return std::nullopt;
    }
    if (!ok) {
        logLine(kArea, QStringLiteral("GIF %1 could not be downloaded (HTTP %2): %3").arg(fileID).arg(status).arg(why));
        return std::nullopt;
    }
    return body;
}

} // namespace

GifLoader::Result GifLoader::load(const QString &fileID, const QString &urlString)
{
    // Without an identifier there is no file of its own to use.
    const bool cacheable = !fileID.isEmpty();
    // A cached file settles the load whatever the address says; the network is used only when
    // there is none.
    if (const auto cached = cacheable ? FileManager::getFileUrl(fileID, kGifStorageFolder) : std::nullopt) {
        QFile file(cached->toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            logLine(kArea, file.errorString());
            return {};
        }
        const QByteArray bytes = file.readAll();
        return {isGif(bytes) ? Status::ready : Status::noImage, bytes, true};
    }
    const std::optional<QByteArray> bytes = download(fileID, urlString);
    if (!bytes)
        return {};
    // Stored before the format check, so bytes that are no GIF are found in the cache next time
    // and give noImage again without another download.
    if (cacheable)
        FileManager::writeData(fileID, kGifStorageFolder, *bytes); // shown even when storing fails
    return {isGif(*bytes) ? Status::ready : Status::noImage, *bytes, false};
}

GifLoader::GifLoader(QObject *parent) : QObject(parent)
{
}

GifLoader::~GifLoader() = default;

void GifLoader::setFileID(const QString &fileID)
{
    if (fileID == m_fileID)
        return;
    m_fileID = fileID;
    emit fileIDChanged();
    scheduleLoad();
}

void GifLoader::setUrlString(const QString &urlString)
{
    if (urlString == m_urlString)
        return;
    m_urlString = urlString;
    emit urlStringChanged();
    scheduleLoad();
}

bool GifLoader::waitForPendingWork(int msecs)
{
    // The pool is shared, so this waits for the loads of all loaders; the result is false if the
    // time runs out first.
    return gifWorkers()->waitForDone(msecs);
}

void GifLoader::scheduleLoad()
{
    // Both inputs usually change together: load once for the pair.
    if (m_loadPending)
        return;
    m_loadPending = true;
    // The zero timer fires after the current event handler, when both inputs are set. A direct
    // reload() in between clears the flag, and the timer then does nothing.
    QTimer::singleShot(0, this, [this] {
        if (m_loadPending)
            reload();
    });
}

void GifLoader::reload()
{
    m_loadPending = false;
    const quint64 generation = ++m_generation;
    m_status = Status::loading;
    m_data.clear();
    m_fromCache = false;
    emit statusChanged();

    QPointer<GifLoader> guard(this);
    gifWorkers()->start([guard, generation, fileID = m_fileID, urlString = m_urlString] {
        const Result result = load(fileID, urlString);
        // Posted to the application object because the loader may be destroyed while the worker
        // runs; the guard is tested only once the call arrives there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, generation, result] {
                if (guard)
                    guard->apply(generation, result);
            },
            Qt::QueuedConnection);
    });
}

void GifLoader::apply(quint64 generation, const Result &result)
{
    // If load 1 finishes after load 2 was started, 1 differs from 2 and the result is dropped
    // without any signal.
    if (generation != m_generation)
        return; // the inputs changed meanwhile
    // All three fields are set before statusChanged, which is the notify signal for each of their
    // properties.
    m_status = result.status;
    m_data = result.data;
    m_fromCache = result.fromCache;
    emit statusChanged();
    emit finished();
}

} // namespace wp
