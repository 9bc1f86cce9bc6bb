// The GIF search service the demo runs on this machine: its pages go through the module's own
// decoding, its GIFs decode as animations, and a view model pointed at it fills its picker.

#include "chat/local_gif_service.h"
#include "chat/tenor_client.h"
#include "platform/network_trust.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

// A status of 0 means that no HTTP answer arrived in time, so a comparison with an expected code
// fails.
struct Fetched {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Blocks in a local event loop for up to 10 seconds. The reply is a child of the manager, so
// returning early on a timeout still frees it.
Fetched fetch(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // The service answers over https with its own certificate. The trust registered in
    // initTestCase has to be on the request before it is sent.
    NetworkTrust::apply(request);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A signal emitted before wait() starts would be missed, so a reply that has already finished
    // skips the wait.
    if (!reply->isFinished() && !finished.wait(10000))
        return {};
    reply->deleteLater();
    // deleteLater() only schedules the deletion, so the reply can still be read here. The values
    // are copied out before the manager goes away.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
}

QStringList ids(const QList<TenorGIF> &gifs)
{
    QStringList out;
    for (const TenorGIF &gif : gifs)
        out << gif.id;
    return out;
}

QSet<QString> idSet(const QList<TenorGIF> &gifs)
{
    // Kept in a variable because begin() and end() must come from the same list. Two calls of
    // ids() would give iterators of two different ones.
    const QStringList list = ids(gifs);
    return QSet<QString>(list.begin(), list.end());
}

// Reads until the reader returns a null image, which marks the end of the animation as well as a
// decoding error. Callers therefore compare the number of frames with the number they expect.
QList<QImage> decodeFrames(const QByteArray &bytes, int *loopCount = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QList<QImage> frames;
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames.append(frame);
    if (loopCount)
        *loopCount = reader.loopCount();
    return frames;
}

} // namespace

class TestLocalGifService : public QObject
{
    Q_OBJECT

    LocalGifService m_service;

    // Builds the address with the module's own function and dereferences the result unchecked, so
    // the service must have been started and have a host. The key is a parameter so that callers
    // decide what is sent.
    QUrl searchUrl(const QString &query, const QString &key) const
    {
        return *tenorSearchUrl({m_service.hostText(), key}, query);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        NetworkTrust::addTrustedCertificate(m_service.certificate());
        // Without Qt's GIF reader every decode would return no frames, so a missing plugin is
        // reported here and not as a puzzling failure later.
        QVERIFY(QImageReader::supportedImageFormats().contains("gif"));
    }

    void searchPageDecodesAndItsAddressesServeTheStatedFiles()
    {
        const Fetched page = fetch(searchUrl(QStringLiteral("dancing cats"), m_service.apiKey()));
        QCOMPARE(page.status, 200);
        QString why;
        const auto decoded = TenorGIFSearchResult::fromJson(page.body, &why);
        QVERIFY2(decoded, qPrintable(why));
        const QList<TenorGIF> gifs = decoded->results;
        QCOMPARE(gifs.size(), LocalGifService::kPageSize);
        // A set drops duplicates, so equal sizes mean that no identifier occurs twice on the page.
        QCOMPARE(idSet(gifs).size(), gifs.size());

        for (const TenorGIF &gif : gifs.mid(0, 3)) {
            QCOMPARE(gif.tinyGifDimensions, (QList<int>{LocalGifService::kTinySide, LocalGifService::kTinySide}));
            QVERIFY(gif.tinyGifUrl() && gif.nanoGifUrl());
            // authority() includes the port, so the addresses on the page must lead back to this
            // very service.
            QCOMPARE(gif.tinyGifUrl()->authority(), m_service.hostText());
            const Fetched tiny = fetch(*gif.tinyGifUrl());
            const Fetched nano = fetch(*gif.nanoGifUrl());
            QCOMPARE(tiny.status, 200);
            QCOMPARE(tiny.contentType, QByteArray("image/gif"));
            // The page states sizes in bytes, and they have to match what is actually served.
            QCOMPARE(tiny.body.size(), gif.tinyGifSize);
            QCOMPARE(nano.body.size(), gif.nanoGifSize);
            // value(0) gives a null image when nothing decodes, so the size comparison fails
            // instead of reading past the end of the list.
            QCOMPARE(decodeFrames(nano.body).value(0).size(), QSize(LocalGifService::kNanoSide, LocalGifService::kNanoSide));
        }

        // Another query shows another set; the same query, in other spacing or case, the same one.
        const auto other = TenorGIFSearchResult::fromJson(fetch(searchUrl(QStringLiteral("fireworks"), m_service.apiKey())).body);
        QVERIFY(other);
        QVERIFY(!idSet(other->results).intersects(idSet(gifs)));
        const auto again = TenorGIFSearchResult::fromJson(fetch(searchUrl(QStringLiteral(" Dancing  CATS"), m_service.apiKey())).body);
        QVERIFY(again);
        // Compared as lists and not as sets, so the order of the results has to repeat as well.
        QCOMPARE(ids(again->results), ids(gifs));
    }

    void servedGifsAreLoopingAnimations_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("side");
        // The cast makes the streamed value an int, the type the column was declared with.
        QTest::newRow("tiny") << "-tiny.gif" << int(LocalGifService::kTinySide);
        QTest::newRow("nano") << "-nano.gif" << int(LocalGifService::kNanoSide);
    }

    void servedGifsAreLoopingAnimations()
    {
        QFETCH(QString, suffix);
        QFETCH(int, side);
        // Takes an identifier from a real page, because the service answers names it does not know
        // with 404.
        const auto page = TenorGIFSearchResult::fromJson(fetch(searchUrl(kTenorDefaultSearchTerm, m_service.apiKey())).body);
        QVERIFY(page && !page->results.isEmpty());
        const QUrl address(QStringLiteral("https://%1/gifs/%2%3").arg(m_service.hostText(), page->results.first().id, suffix));
        const Fetched file = fetch(address);
        QCOMPARE(file.status, 200);
        int loops = 0;
        const QList<QImage> frames = decodeFrames(file.body, &loops);
        QCOMPARE(frames.size(), LocalGifService::kFrameCount);
        QCOMPARE(loops, -1); // for ever
        for (const QImage &frame : frames)
            QCOMPARE(frame.size(), QSize(side, side));
        QVERIFY(frames.at(0) != frames.at(1)); // something moves
    }

    // Noise defeats compression, so these cross every code-width step and, at 256 colours, the
    // table reset; any slip there garbles the pixels that follow.
    void encoderRoundTripsEveryPixel_data()
    {
        QTest::addColumn<int>("colours");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("frameCount");
        // One colour is the smallest table; the 15 pixels are all the same index, the opposite of
        // the noise in the other rows.
        QTest::newRow("one colour") << 1 << QSize(5, 3) << 1;
        QTest::newRow("two colours") << 2 << QSize(33, 17) << 2;
        // GIF colour tables hold a power of two of entries, so five colours are padded to eight.
        QTest::newRow("five colours, padded table") << 5 << QSize(64, 64) << 3;
        // With 256 colours the first free code is 258 and codes end at 4095, which leaves 3838
        // table entries. A noisy frame of 19200 pixels fills them several times over.
        QTest::newRow("256 colours, table resets") << 256 << QSize(160, 120) << 2;
    }

    void encoderRoundTripsEveryPixel()
    {
        QFETCH(int, colours);
        QFETCH(QSize, size);
        QFETCH(int, frameCount);
        // The fixed seed gives the same pixels on each run, so a failure can be repeated.
        QRandomGenerator random(1234);
        QList<QRgb> palette;
        // Red equals the index, so no two entries share a colour and a wrong index shows as a
        // wrong colour. Entry 2, for example, is (2, 253, 74).
        for (int i = 0; i < colours; ++i)
            palette.append(qRgb(i, 255 - i, (i * 37) % 256));
        QList<QByteArray> frames;
        for (int f = 0; f < frameCount; ++f) {
            QByteArray pixels(size.width() * size.height(), '\0');
            for (char &pixel : pixels)
                pixel = char(random.bounded(colours));
            frames.append(pixels);
        }
        const QByteArray gif = encodeAnimatedGif(size, palette, frames, 5);
        QVERIFY(!gif.isEmpty());
        const QList<QImage> decoded = decodeFrames(gif);
        QCOMPARE(decoded.size(), frameCount);
        for (int f = 0; f < frameCount; ++f) {
            QCOMPARE(decoded.at(f).size(), size);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    // The cast undoes the storage as char: where char is signed, index 200 is held
                    // as -56 and would otherwise be a negative list index.
                    const QRgb expected = palette.at(quint8(frames.at(f).at(y * size.width() + x)));
                    if (decoded.at(f).pixel(x, y) != expected)
                        QFAIL(qPrintable(QStringLiteral("frame %1 differs at %2,%3").arg(f).arg(x).arg(y)));
                }
            }
        }
    }

    void encoderRefusesFramesThatDoNotFit()
    {
        const QList<QRgb> palette{qRgb(0, 0, 0), qRgb(255, 255, 255)};
        // The length is given because the data starts with a NUL and would otherwise count as
        // empty. The last pixel asks for colour 2, while the palette ends at 1.
        QVERIFY(encodeAnimatedGif(QSize(2, 2), palette, {QByteArray("\x00\x01\x00\x02", 4)}, 10).isEmpty());
        // Three pixels for an area of 2 by 2, which needs four.
        QVERIFY(encodeAnimatedGif(QSize(2, 2), palette, {QByteArray(3, '\0')}, 10).isEmpty());
        QVERIFY(encodeAnimatedGif(QSize(2, 2), {}, {QByteArray(4, '\0')}, 10).isEmpty());
    }

    void requestsItCannotAnswer_data()
    {
        QTest::addColumn<QString>("address"); // relative to the service; KEY stands for its key
        QTest::addColumn<int>("status");
        QTest::newRow("no key") << "/v2/search?q=cats" << 401;
        QTest::newRow("wrong key") << "/v2/search?q=cats&key=0123" << 401;
        // The right key stands in the search text and a wrong one in the key item. The service has
        // to read the named item, not look for its key somewhere in the address.
        QTest::newRow("key as another item") << "/v2/search?q=KEY&key=x" << 401;
        QTest::newRow("unknown GIF name") << "/gifs/0123-tiny.gif" << 404;
        QTest::newRow("other rendition") << "/gifs/0123456789ab-huge.gif" << 404;
        // With its %2F decoded, this name would climb out of a folder of GIFs.
        QTest::newRow("escaping path") << "/gifs/..%2F..%2Fetc%2Fpasswd" << 404;
    }

    void requestsItCannotAnswer()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        // The key is known only once the service runs. The replacement is case-sensitive, so the
        // lower-case item name "key" stays as it is.
        address.replace(QStringLiteral("KEY"), m_service.apiKey());
        const Fetched answer = fetch(QUrl(QStringLiteral("https://") + m_service.hostText() + address));
        QCOMPARE(answer.status, status);
        // A refusal must not decode as a page, or a client would take it for an empty result.
        if (status == 401)
            QVERIFY(!TenorGIFSearchResult::fromJson(answer.body));
    }

    void viewModelPointedAtTheServiceFillsThePicker()
    {
        clearPersistedSettings();
        // Declared before the view model, so it is destroyed after it and stays in place for the
        // view model's whole life.
        auto guard = RecordingClient::install();
        KTWatchPartyViewModel viewModel;
        viewModel.setcustomParameters(
            {{kTenorHostParameter, m_service.hostText()}, {kTenorApiKeyParameter, m_service.apiKey()}});

        viewModel.getPartyGIFs();
        QTRY_COMPARE_WITH_TIMEOUT(viewModel.tenorGIFs().size(), LocalGifService::kPageSize, 10000);
        QCOMPARE(ids(viewModel.tenorGifsBackup()), ids(viewModel.tenorGIFs()));

        viewModel.searchGIFs(QStringLiteral("confetti"));
        // searchGIFs() raises the flag before it returns, so this wait cannot pass before the
        // answer has been applied.
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel.isSearchingGIFs(), 10000);
        QCOMPARE(viewModel.currentSearchedGifs().size(), LocalGifService::kPageSize);
        QVERIFY(viewModel.currentSearchedGifs().first().id != viewModel.tenorGIFs().first().id);
    }
};

QTEST_MAIN(TestLocalGifService)
#include "tst_local_gif_service.moc"
