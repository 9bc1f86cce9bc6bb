#include "vector_animation.h"

#include "platform/log.h"
#include "platform/network_trust.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include <rlottie_capi.h>

#include <algorithm>
#include <optional>
#include <string>

namespace wp {

namespace {

const QString kArea = QStringLiteral("Reactions");

// Addresses may carry tokens in their query or user part; logs show neither.
QString shownAddress(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// rlottie's C interface, resolved from the library on first use.
struct Rlottie {
    decltype(&lottie_animation_from_data) fromData = nullptr;
    decltype(&lottie_animation_destroy) destroy = nullptr;
    decltype(&lottie_animation_get_size) size = nullptr;
    decltype(&lottie_animation_get_totalframe) totalFrame = nullptr;
    decltype(&lottie_animation_get_framerate) frameRate = nullptr;
    decltype(&lottie_animation_render) render = nullptr;
};

// Null when the library or one of its functions is missing (logged once).
const Rlottie *rlottie()
{
    static const std::optional<Rlottie> loaded = []() -> std::optional<Rlottie> {
        QLibrary library(QStringLiteral(WP_RLOTTIE_LIBRARY));
        if (!library.load()) {
            logLine(kArea, QStringLiteral("The animation library cannot be loaded: ") + library.errorString());
            return std::nullopt;
        }
        Rlottie api;
        api.fromData = reinterpret_cast<decltype(api.fromData)>(library.resolve("lottie_animation_from_data"));
        api.destroy = reinterpret_cast<decltype(api.destroy)>(library.resolve("lottie_animation_destroy"));
        api.size = reinterpret_cast<decltype(api.size)>(library.resolve("lottie_animation_get_size"));
        api.totalFrame = reinterpret_cast<decltype(api.totalFrame)>(library.resolve("lottie_animation_get_totalframe"));
        api.frameRate = reinterpret_cast<decltype(api.frameRate)>(library.resolve("lottie_animation_get_framerate"));
        api.render = reinterpret_cast<decltype(api.render)>(library.resolve("lottie_animation_render"));
        if (!api.fromData || !api.destroy || !api.size || !api.totalFrame || !api.frameRate || !api.render) {
            logLine(kArea, QStringLiteral("The animation library lacks a function this player needs"));
            return std::nullopt;
        }
        // Stays loaded for the process: parsed animations outlive any one player.
        return api;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

// VectorAnimation ---------------------------------------------------------------------------------

void VectorAnimation::Release::operator()(Lottie_Animation_S *animation) const
{
    rlottie()->destroy(animation);
}

VectorAnimation::VectorAnimation(Lottie_Animation_S *animation) : m_animation(animation)
{
    size_t width = 0, height = 0;
    rlottie()->size(m_animation.get(), &width, &height);
    m_size = QSize(int(width), int(height));
    m_frameRate = rlottie()->frameRate(m_animation.get());
    m_frameCount = int(rlottie()->totalFrame(m_animation.get()));
}

VectorAnimation::~VectorAnimation() = default;

std::shared_ptr<const VectorAnimation> VectorAnimation::fromJson(const QByteArray &json)
{
    const Rlottie *api = rlottie();
    if (!api || json.isEmpty())
        return nullptr;
    // rlottie's C interface keeps parsed models by key: the content's digest, so equal files share one
    // immutable model and different files never meet.
    const QByteArray key = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    Lottie_Animation_S *parsed = api->fromData(json.constData(), key.constData(), "");
    if (!parsed)
        return nullptr;
    std::shared_ptr<const VectorAnimation> animation(new VectorAnimation(parsed));
    // Valid JSON that describes no canvas or no time is nothing to play.
    if (animation->m_size.isEmpty() || animation->m_frameCount < 1 || !(animation->m_frameRate > 0))
        return nullptr;
    return animation;
}

QImage VectorAnimation::renderFrame(int frame, QSize pixelSize) const
{
    if (pixelSize.isEmpty())
        return {};
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QMutexLocker lock(&m_renderLock);
    // Drawn aspect-fit and centred, as the C interface always does.
    rlottie()->render(m_animation.get(), size_t(std::clamp(frame, 0, m_frameCount - 1)),
                      reinterpret_cast<uint32_t *>(image.bits()), size_t(pixelSize.width()),
                      size_t(pixelSize.height()), size_t(image.bytesPerLine()));
    return image;
}

// VectorAnimationCache ----------------------------------------------------------------------------

VectorAnimationCache *VectorAnimationCache::instance()
{
    static QPointer<VectorAnimationCache> cache;
    if (!cache) {
        cache = new VectorAnimationCache(nullptr);
        // Gone before the application object: the network's own thread still needs it while it closes.
        qAddPostRoutine([] { delete cache.data(); });
    }
    return cache;
}

VectorAnimationCache::VectorAnimationCache(QObject *parent)
    : QObject(parent), m_workers(new QThreadPool(this)), m_ready(kKeptAnimations)
{
    // Parsing and drawing small frames: two threads keep the GUI thread's share on a small machine.
    m_workers->setMaxThreadCount(2);
}

VectorAnimationCache::~VectorAnimationCache()
{
    // Workers post their results to this object; let them end while it is whole.
    m_workers->waitForDone();
}

QNetworkAccessManager *VectorAnimationCache::network()
{
    // A manager remembers a refused TLS connection, so a change of trust needs a fresh manager; the old
    // one finishes what it carries and then goes.
    QByteArray digest;
    for (const QSslCertificate &certificate : NetworkTrust::trustedCertificates())
        digest += certificate.digest(QCryptographicHash::Sha256);
    if (m_network && digest == m_trustDigest)
        return m_network;
    m_trustDigest = digest;
    if (QNetworkAccessManager *retired = m_network) {
        const auto retireWhenIdle = [retired] {
            const auto replies = retired->findChildren<QNetworkReply *>();
            if (std::all_of(replies.begin(), replies.end(), [](QNetworkReply *reply) { return reply->isFinished(); }))
                retired->deleteLater();
        };
        for (QNetworkReply *reply : retired->findChildren<QNetworkReply *>())
            connect(reply, &QNetworkReply::finished, retired, retireWhenIdle, Qt::QueuedConnection);
        retireWhenIdle();
    }
    m_network = new QNetworkAccessManager(this);
    return m_network;
}

void VectorAnimationCache::fetch(const QUrl &url, QObject *context, std::function<void(Animation)> done)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    auto deliver = [context = QPointer<QObject>(context), done](Animation animation) {
        if (context)
            done(std::move(animation));
    };
    if (const Animation *ready = m_ready.object(key)) {
        QMetaObject::invokeMethod(this, [deliver, animation = *ready] { deliver(animation); }, Qt::QueuedConnection);
        return;
    }
    if (!isWebAddress(url)) {
        const QString kind = !url.isValid()         ? QStringLiteral("(invalid)")
                             : url.scheme().isEmpty() ? QStringLiteral("(relative)")
                                                      : url.scheme() + QLatin1Char(':');
        logLine(kArea, QStringLiteral("Animation address is not a web address: %1").arg(kind));
        QMetaObject::invokeMethod(this, [deliver] { deliver(nullptr); }, Qt::QueuedConnection);
        return;
    }
    const bool started = m_waiting.contains(key);
    m_waiting[key].append({context, std::move(done)});
    if (!started)
        download(key, url);
}

void VectorAnimationCache::download(const QString &key, const QUrl &url)
{
    QNetworkRequest request(url);
    NetworkTrust::apply(request);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = network()->get(request);

    struct Transfer {
        QByteArray body;
        bool tooLarge = false;
    };
    auto transfer = std::make_shared<Transfer>();
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, transfer] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBytes) {
            transfer->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, transfer] {
        if (transfer->tooLarge)
            return;
        transfer->body += reply->read(kMaxBytes + 1 - transfer->body.size());
        if (transfer->body.size() > kMaxBytes) {
            transfer->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, transfer, key, address = shownAddress(url)] {
        reply->deleteLater();
        if (!transfer->tooLarge)
            transfer->body += reply->read(kMaxBytes + 1 - transfer->body.size());
        const bool tooLarge = transfer->tooLarge || transfer->body.size() > kMaxBytes;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (tooLarge) {
            logLine(kArea, QStringLiteral("Animation %1 is larger than %2 bytes; not loaded").arg(address).arg(kMaxBytes));
            finish(key, nullptr);
        } else if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            logLine(kArea, QStringLiteral("Animation %1 could not be downloaded (HTTP %2): %3")
                               .arg(address)
                               .arg(status)
                               .arg(reply->errorString()));
            finish(key, nullptr);
        } else {
            parse(key, address, transfer->body);
        }
    });
}

void VectorAnimationCache::parse(const QString &key, const QString &address, const QByteArray &json)
{
    m_workers->start([this, key, address, json] {
        Animation animation = VectorAnimation::fromJson(json);
        QMetaObject::invokeMethod(
            this,
            [this, key, address, animation] {
                if (animation)
                    logLine(kArea, QStringLiteral("Animation %1 ready: %2 frames at %3 fps")
                                       .arg(address)
                                       .arg(animation->frameCount())
                                       .arg(animation->frameRate()));
                else
                    logLine(kArea, QStringLiteral("Animation %1 is not a playable animation").arg(address));
                finish(key, animation);
            },
            Qt::QueuedConnection);
    });
}

void VectorAnimationCache::finish(const QString &key, Animation animation)
{
    if (animation)
        m_ready.insert(key, new Animation(animation));
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(animation);
    }
}

void VectorAnimationCache::renderFrame(Animation animation, int frame, QSize pixelSize, QObject *context,
                                       std::function<void(QImage)> done)
{
    m_workers->start([this, animation = std::move(animation), frame, pixelSize, context = QPointer<QObject>(context),
                      done = std::move(done)] {
        QImage image = animation->renderFrame(frame, pixelSize);
        // The pointer is only read on the main thread, where the context lives and dies.
        QMetaObject::invokeMethod(
            this,
            [context, done, image = std::move(image)] {
                if (context)
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

} // namespace wp
