// The reaction player: animations come from local TLS services, are drawn as exporters meant them, and
// reach the window; unusable addresses draw nothing.

#include "media/local_reaction_service.h"
#include "platform/local_https_service.h"
#include "platform/network_trust.h"
#include "remote_animation_view.h"
#include "test_support.h"
#include "vector_animation.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace wp;

namespace {

using Status = RemoteAnimationView::Status;

/// Serves named bodies at "/files/<name>" (the animation fixtures, and whatever a test adds) and counts
/// the requests per name.
class FixtureService : public LocalHttpsService
{
public:
    FixtureService() : LocalHttpsService(QStringLiteral("FixtureService"), nullptr) {}
    // The address contains hostText(), and callers here ask for it only once start() has
    // succeeded. The name goes into the path as it is, without percent-encoding.
    QString url(const QString &name) const { return QStringLiteral("https://%1/files/%2").arg(hostText(), name); }

    // Looked up afresh on each request, so a test can add a body while the service is already
    // running.
    QHash<QString, QByteArray> files;
    // Counts requests for names without a body too, since handle() adds to it before the lookup. A
    // name that was never requested has no entry, and value() then gives 0, which
    // keepsItsFirstAddress() relies on.
    QHash<QString, int> hits;

protected:
    HttpResponse handle(const HttpRequest &request) override
    {
        // Exactly two slashes are allowed: "/files/mask.json" passes, while "/files/a/b.json" has
        // three and gets a 404 without being counted.
        const QByteArray path = request.path();
        if (!path.startsWith("/files/") || path.count('/') != 2)
            return HttpResponse::withStatus(404);
        // The 7 is the length of "/files/". Decoding comes after the slash check, and the decoded
        // name serves only as a hash key, not as a path on disk.
        const QString name = QUrl::fromPercentEncoding(path.mid(7));
        ++hits[name];
        if (!files.contains(name))
            return HttpResponse::withStatus(404);
        // Every body goes out as application/json, even the plain text of text.json, so the "not
        // JSON" row depends on the content and not on the header.
        return {200, QByteArrayLiteral("application/json"), files.value(name)};
    }
};

// Ends the whole test program if the file can't be opened. An empty body would otherwise pass for
// an unusable animation and mislead the error tests.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(WP_ANIMATIONS_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Waits for the process-wide cache to deliver `url`.
VectorAnimationCache::Animation fetchAnimation(const QString &url)
{
    // The callback below writes to this function's locals by reference, so it must not run after
    // the function has returned.
    QObject context;
    // Kept apart from the result because an empty animation is an answer too: waiting for a
    // non-empty result would run into the timeout on each failed download.
    bool delivered = false;
    VectorAnimationCache::Animation result;
    VectorAnimationCache::instance()->fetch(QUrl(url), &context, [&](VectorAnimationCache::Animation animation) {
        result = std::move(animation);
        delivered = true;
    });
    // qWaitFor() keeps the event loop running, which the network traffic needs. After 20 seconds
    // without an answer this only warns and returns an empty result, so the caller has to check
    // it.
    if (!QTest::qWaitFor([&] { return delivered; }, 20000))
        qWarning("no answer for %s", qPrintable(url));
    return result;
}

// Two kinds of match: an expected alpha of 0 asks for a fully transparent pixel whatever its
// colour, and anything else asks for a nearly opaque pixel whose red, green and blue each lie
// within the tolerance.
bool closeTo(QColor actual, QColor expected, int tolerance)
{
    if (expected.alpha() == 0)
        return actual.alpha() == 0;
    // An expected red of 127 with a tolerance of 24 accepts 103 to 151. The alpha must be at least
    // 241, so a half-faded pixel fails even when its colour is right.
    return actual.alpha() > 240 && std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Includes alpha because closeTo() can fail on alpha alone, with the three colour channels equal.
QString describe(QColor colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

// Selects the transparent branch of closeTo(). A default-constructed QColor would not do, as it is
// invalid and reports an alpha of 255.
const QColor kClear(0, 0, 0, 0);

} // namespace

// Checks animations at two levels: frames rendered straight from the shared cache, and players
// created from QML in a real window. Both services start once in initTestCase() and serve all
// tests. The animation cache is process-wide and remembers addresses between tests, so a test that
// counts requests or needs a fresh download adds its body under a name of its own. Players load
// and play through the event loop, hence the QTRY_ macros before their state is read.
class TestRemoteAnimation : public QObject
{
    Q_OBJECT

    LocalReactionService m_reactions;
    // A member and not a local, so its port and certificate stay the same for the whole run, and
    // the addresses built in the data functions stay valid.
    FixtureService m_fixtures;
    // Created in initTestCase() as a child of this object. The scenes are locals of the test
    // functions, so they are gone before the engine is.
    QQmlEngine *m_engine = nullptr;

    // A player in a 100 × 100 white window at (30, 30), 40 × 40, made from QML as the screens make it.
    struct Scene {
        // Owns the players through their QObject parent, so they die with the window.
        std::unique_ptr<QQuickWindow> window;
        // Plain pointers into the window's children, valid only while the Scene that holds the
        // window is alive.
        QList<RemoteAnimationView *> players;
    };
    // Returns right after show() without running the event loop, so callers can still act before
    // loading has gone further. With a count above 1 the players lie exactly on top of each other.
    Scene showPlayers(const QString &url, int count)
    {
        Scene scene;
        scene.window = std::make_unique<QQuickWindow>();
        scene.window->setColor(Qt::white);
        scene.window->resize(100, 100);
        QQmlComponent component(m_engine);
        // The address is pasted between quotes in QML source without escaping, so it must not
        // contain a double quote or a backslash.
        component.setData(QStringLiteral("import QtQuick\nimport WatchParty\n"
                                         "RemoteAnimationView { x: 30; y: 30; width: 40; height: 40; urlString: \"%1\" }\n")
                              .arg(url)
                              .toUtf8(),
                          QUrl());
        for (int i = 0; i < count; ++i) {
            auto *player = qobject_cast<RemoteAnimationView *>(component.create());
            // create() returns null when the QML has errors or the module isn't found. The
            // component's error text is the only hint at the cause, so it goes into the fatal
            // message.
            if (!player)
                qFatal("%s", qPrintable(component.errorString()));
            // Two parents with different jobs: the parent item places the player in the scene so
            // that it is drawn, and the QObject parent on the next line makes the window delete
            // it. Without the second, the player would leak.
            player->setParentItem(scene.window->contentItem());
            player->setParent(scene.window.get());
            scene.players.append(player);
        }
        scene.window->show();
        return scene;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_reactions.start(), qPrintable(m_reactions.errorString()));
        QVERIFY2(m_fixtures.start(), qPrintable(m_fixtures.errorString()));
        // Both certificates must be trusted before the first download, otherwise the TLS
        // connections to these services are refused, as trustChangeTakesEffect() shows.
        NetworkTrust::addTrustedCertificate(m_reactions.certificate());
        NetworkTrust::addTrustedCertificate(m_fixtures.certificate());
        // These five serve the rows of rendersFrames_data() under their own names. Other tests add
        // copies under new names, so their downloads don't meet an address that is already cached.
        for (const QString &name : {QStringLiteral("only_start_keyframes.json"), QStringLiteral("precomp.json"),
                                    QStringLiteral("parenting.json"), QStringLiteral("start_offset.json"),
                                    QStringLiteral("mask.json")})
            m_fixtures.files.insert(name, fixture(name));
        m_engine = new QQmlEngine(this);
        // Lets the engine find the WatchParty module, which showPlayers() imports, among the
        // resources built into the program.
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    // Runs after initTestCase(), so the services already have their addresses. The values of a row
    // must follow the order of the columns, and rendersFrames() fetches them by the column names.
    void rendersFrames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QColor>("expected");

        const QSize canvas(100, 100), tile(40, 40);
        auto fixtureRow = [&](const char *row, const QString &file, int frame, QSize size, QPoint point, QColor colour) {
            QTest::newRow(row) << m_fixtures.url(file) << frame << size << point << colour;
        };
        const QString keys = QStringLiteral("only_start_keyframes.json");
        fixtureRow("only-start keys: first key's colour", keys, 0, canvas, {50, 50}, QColor(255, 0, 0));
        // Halfway from red to blue each of the two channels is at 255 / 2, cut to 127.
        fixtureRow("only-start keys: halfway between", keys, 15, canvas, {50, 50}, QColor(127, 0, 127));
        fixtureRow("only-start keys: last key reached", keys, 45, canvas, {50, 50}, QColor(0, 0, 255));
        fixtureRow("only-start keys: corner clear", keys, 45, canvas, {5, 5}, kClear);
        // This row and the next enclose the right edge of the scaled square: x = 75 is still green
        // and x = 85 is already clear. A wrong layer scale would move the edge past one of them.
        fixtureRow("precomp: drawn at its layer's scale", QStringLiteral("precomp.json"), 0, canvas, {75, 50}, QColor(0, 255, 0));
        fixtureRow("precomp: nothing beyond it", QStringLiteral("precomp.json"), 0, canvas, {85, 50}, kClear);
        fixtureRow("parenting: child with its parent at the start", QStringLiteral("parenting.json"), 0, canvas, {20, 50}, QColor(0, 0, 255));
        fixtureRow("parenting: not yet at the right", QStringLiteral("parenting.json"), 0, canvas, {80, 50}, kClear);
        fixtureRow("parenting: child with its parent at the end", QStringLiteral("parenting.json"), 59, canvas, {80, 50}, QColor(0, 0, 255));
        // Frames 19 and 20 sit on either side of the start, so an error of one frame shows. Frame
        // 31 is the layer's own frame 11, where it has to be gone again.
        fixtureRow("start offset: absent before its start", QStringLiteral("start_offset.json"), 19, canvas, {50, 50}, kClear);
        fixtureRow("start offset: present from its start", QStringLiteral("start_offset.json"), 20, canvas, {50, 50}, QColor(255, 0, 255));
        fixtureRow("start offset: its own time counts from its start", QStringLiteral("start_offset.json"), 31, canvas, {50, 50}, kClear);
        fixtureRow("mask: kept half", QStringLiteral("mask.json"), 0, canvas, {25, 50}, QColor(255, 127, 0));
        fixtureRow("mask: masked half stays clear", QStringLiteral("mask.json"), 0, canvas, {75, 50}, kClear);
        // The 100 × 100 canvas keeps its scale in a 200 × 100 picture and moves right by (200 -
        // 100) / 2 = 50. Picture point (75, 50) is therefore canvas point (25, 50), the kept half,
        // while (25, 50) falls in the left margin.
        fixtureRow("aspect fit: canvas centred in a wide picture", QStringLiteral("mask.json"), 0, QSize(200, 100), {75, 50}, QColor(255, 127, 0));
        fixtureRow("aspect fit: margin clear", QStringLiteral("mask.json"), 0, QSize(200, 100), {25, 50}, kClear);

        // Drawn at the players' size of 40 × 40, a scale of 0.4, so points are in tile pixels:
        // (20, 21) is canvas point (50, 52.5).
        auto reactionRow = [&](const char *row, int number, int frame, QPoint point, QColor colour) {
            QTest::newRow(row) << m_reactions.baseUrl() + QStringLiteral("Reaction%1.json").arg(number) << frame << tile
                               << point << colour;
        };
        reactionRow("heart: red middle", 1, 30, {20, 21}, QColor(0xe8, 0x29, 0x4c));
        reactionRow("heart: clear corner", 1, 30, {1, 1}, kClear);
        reactionRow("laughing: face above the masked mouth", 2, 0, {20, 20}, QColor(0xff, 0xcc, 0x33));
        reactionRow("laughing: open mouth", 2, 0, {21, 27}, QColor(0x6b, 0x34, 0x10));
        reactionRow("laughing: clear corner", 2, 0, {38, 38}, kClear);
        reactionRow("thumbs up: fist", 3, 30, {22, 24}, QColor(0xff, 0xc9, 0x4d));
        reactionRow("thumbs up: cuff", 3, 30, {12, 24}, QColor(0x3f, 0x7f, 0xf0));
        reactionRow("thumbs up: clear corner", 3, 30, {38, 2}, kClear);
        // The same point is checked at frame 0 and at frame 20, so the pair proves a change over
        // time and not just a shape.
        reactionRow("stars: big star not yet popped in", 4, 0, {20, 21}, kClear);
        reactionRow("stars: big star", 4, 20, {20, 21}, QColor(0xff, 0xd9, 0x3b));
        reactionRow("fire: core", 5, 30, {20, 32}, QColor(0xff, 0xe0, 0x66));
        reactionRow("fire: clear corner", 5, 30, {1, 1}, kClear);
        reactionRow("party popper: cone", 6, 0, {14, 22}, QColor(0x8c, 0x4f, 0xf2));
        reactionRow("party popper: stripe on the cone", 6, 0, {15, 24}, QColor(0xff, 0xd2, 0x3f));
        reactionRow("party popper: stripe masked off beyond the cone", 6, 0, {22, 18}, kClear);
    }

    void rendersFrames()
    {
        QFETCH(QString, url);
        QFETCH(int, frame);
        QFETCH(QSize, size);
        QFETCH(QPoint, point);
        QFETCH(QColor, expected);

        const VectorAnimationCache::Animation animation = fetchAnimation(url);
        QVERIFY(animation);
        // These three values hold for every animation in the table. With 60 frames, numbered from
        // 0, frame 59 in the parenting row is the last one, and a pass takes two seconds at 30
        // frames per second.
        QCOMPARE(animation->size(), QSize(100, 100));
        QCOMPARE(animation->frameRate(), 30.0);
        QCOMPARE(animation->frameCount(), 60);
        const QImage image = animation->renderFrame(frame, size);
        QCOMPARE(image.size(), size);
        // Premultiplied pixels: compare the colour a viewer sees.
        const QColor seen = QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(point));
        QVERIFY2(closeTo(seen, expected, 24), qPrintable(describe(seen) + QStringLiteral(" expected ") + describe(expected)));
    }

    void unusableAddressesEndInError_data()
    {
        QTest::addColumn<QString>("url");

        // Listening on port 0 lets the system pick a free port. Closing the server again leaves an
        // address where nobody answers, so the connection is refused at once instead of timing
        // out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = closed.serverPort();
        closed.close();

        QByteArray oversize = fixture(QStringLiteral("precomp.json"));
        // Spaces after a JSON document are legal, so this stays a valid animation that is one byte
        // over the cap. Only its size can make it fail. The fixture itself must be smaller than
        // the cap.
        oversize.append(QByteArray(VectorAnimationCache::kMaxBytes + 1 - oversize.size(), ' '));
        m_fixtures.files.insert(QStringLiteral("oversize.json"), oversize);
        m_fixtures.files.insert(QStringLiteral("text.json"), QByteArrayLiteral("this is no animation"));
        // Parses as JSON but has no layers, so it gets past the parser and must be turned down by
        // a later check.
        m_fixtures.files.insert(QStringLiteral("empty_object.json"), QByteArrayLiteral("{\"v\":\"5.7.4\",\"layers\":[]}"));

        // Points at a fixture that exists and would play, so the error comes from the kind of
        // address and not from a missing file.
        QTest::newRow("file address") << QUrl::fromLocalFile(QStringLiteral(WP_ANIMATIONS_DIR "/precomp.json")).toString();
        QTest::newRow("script address") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("relative address") << QStringLiteral("Reaction1.json");
        QTest::newRow("invalid address") << QStringLiteral("https://exa mple.com/Reaction1.json");
        QTest::newRow("unreachable") << QStringLiteral("https://127.0.0.1:%1/Reaction1.json").arg(closedPort);
        QTest::newRow("not found") << m_fixtures.url(QStringLiteral("missing.json"));
        QTest::newRow("body over the cap") << m_fixtures.url(QStringLiteral("oversize.json"));
        QTest::newRow("not JSON") << m_fixtures.url(QStringLiteral("text.json"));
        QTest::newRow("JSON without an animation") << m_fixtures.url(QStringLiteral("empty_object.json"));
    }

    void unusableAddressesEndInError()
    {
        QFETCH(QString, url);
        // Must exist before the player does, or a log line written while the address is being set
        // would be missed.
        test::LogRecorder log;
        Scene scene = showPlayers(url, 1);
        RemoteAnimationView *player = scene.players.first();
        QTRY_COMPARE(player->status(), Status::Error);
        // A player that has no frame to show reports -1; the other tests wait for 0 or more as the
        // sign of a drawn frame.
        QCOMPARE(player->currentFrame(), -1);
        QVERIFY(log.countStartingWith(QStringLiteral("LOGS ::: Reactions ::: ")) > 0);
        // Nothing of it reaches the window.
        const QImage grabbed = scene.window->grabWindow();
        QCOMPARE(grabbed.pixelColor(50, 50), QColor(Qt::white));
    }

    // The counterpart of the "body over the cap" row: exactly kMaxBytes bytes are still accepted,
    // so the limit itself is allowed.
    void bodyAtTheCapIsAccepted()
    {
        QByteArray atCap = fixture(QStringLiteral("precomp.json"));
        atCap.append(QByteArray(VectorAnimationCache::kMaxBytes - atCap.size(), ' '));
        m_fixtures.files.insert(QStringLiteral("at_cap.json"), atCap);
        QVERIFY(fetchAnimation(m_fixtures.url(QStringLiteral("at_cap.json"))));
    }

    void drawsItsFrameInTheWindow()
    {
        const QString url = m_reactions.baseUrl() + QStringLiteral("Reaction1.json");
        Scene scene = showPlayers(url, 1);
        RemoteAnimationView *player = scene.players.first();
        QTRY_COMPARE(player->status(), Status::Ready);
        // Checked separately from Ready, because a loaded animation need not have a current frame
        // yet.
        QTRY_VERIFY(player->currentFrame() >= 0);

        // The grab draws the scene as it is; the frame on screen cannot change before the next event.
        const QImage grabbed = scene.window->grabWindow().convertToFormat(QImage::Format_ARGB32);
        const int shownFrame = player->currentFrame();
        QImage expected(100, 100, QImage::Format_ARGB32);
        expected.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels of the picture are read.
            QPainter painter(&expected);
            painter.drawImage(30, 30, fetchAnimation(url)->renderFrame(shownFrame, QSize(40, 40)));
        }
        // The largest difference in a single channel over all 10,000 pixels, so one misplaced edge
        // pixel is enough to fail. The white surroundings are compared as well, which catches
        // drawing outside the player.
        int worst = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                const QRgb a = grabbed.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("frame %1 differs by up to %2").arg(shownFrame).arg(worst)));
        // Guards against both pictures being wrong alike: two plain white images would pass the
        // comparison above. Window point (50, 51) is tile point (20, 21), the red middle in the
        // heart row.
        QVERIFY(closeTo(grabbed.pixelColor(50, 51), QColor(0xe8, 0x29, 0x4c), 24));
    }

    void keepsItsFirstAddress()
    {
        // Names used by no other test, so the request counts at the end belong to this test alone.
        m_fixtures.files.insert(QStringLiteral("first.json"), fixture(QStringLiteral("precomp.json")));
        m_fixtures.files.insert(QStringLiteral("second.json"), fixture(QStringLiteral("mask.json")));
        m_fixtures.files.insert(QStringLiteral("third.json"), fixture(QStringLiteral("mask.json")));
        Scene scene = showPlayers(m_fixtures.url(QStringLiteral("first.json")), 1);
        RemoteAnimationView *player = scene.players.first();
        // Attached after the first address was set, so it records only what the later calls cause,
        // and the expected count is 0.
        QSignalSpy urlChanges(player, &RemoteAnimationView::urlStringChanged);

        player->setUrlString(m_fixtures.url(QStringLiteral("second.json"))); // while it loads
        QTRY_COMPARE(player->status(), Status::Ready);
        QTRY_VERIFY(player->currentFrame() >= 0);
        player->setUrlString(m_fixtures.url(QStringLiteral("third.json"))); // while it plays
        // An empty address is ignored as well: it neither stops nor clears the player.
        player->setUrlString(QString());

        QCOMPARE(player->urlString(), m_fixtures.url(QStringLiteral("first.json")));
        QCOMPARE(urlChanges.count(), 0);
        QCOMPARE(player->status(), Status::Ready);
        // Still the green square, not the orange half.
        QCOMPARE(scene.window->grabWindow().pixelColor(50, 50), QColor(0, 255, 0));
        QCOMPARE(m_fixtures.hits.value(QStringLiteral("second.json")), 0);
        QCOMPARE(m_fixtures.hits.value(QStringLiteral("third.json")), 0);
    }

    void playersOfOneAddressShareOneDownload()
    {
        m_fixtures.files.insert(QStringLiteral("shared.json"), fixture(QStringLiteral("parenting.json")));
        const QString url = m_fixtures.url(QStringLiteral("shared.json"));
        // Both players are created before the event loop runs again, so the second one asks while
        // the first download is still under way. One request means it joined that download.
        Scene scene = showPlayers(url, 2);
        QTRY_COMPARE(scene.players.at(0)->status(), Status::Ready);
        QTRY_COMPARE(scene.players.at(1)->status(), Status::Ready);
        QCOMPARE(m_fixtures.hits.value(QStringLiteral("shared.json")), 1);

        // Asks again after the download has finished. The first scene is still alive here, so this
        // covers reuse while other players hold the same animation.
        Scene later = showPlayers(url, 1);
        QTRY_COMPARE(later.players.first()->status(), Status::Ready);
        QTRY_VERIFY(later.players.first()->currentFrame() >= 0);
        QCOMPARE(m_fixtures.hits.value(QStringLiteral("shared.json")), 1);
    }

    void playsOnlyWhileVisible()
    {
        Scene scene = showPlayers(m_reactions.baseUrl() + QStringLiteral("Reaction4.json"), 2);
        RemoteAnimationView *watched = scene.players.at(0);
        RemoteAnimationView *hidden = scene.players.at(1);
        QTRY_VERIFY(watched->currentFrame() >= 0);
        // Both must have reached a frame before one is hidden, otherwise the frozen value could be
        // the -1 of a player that never started.
        QTRY_VERIFY(hidden->currentFrame() >= 0);

        hidden->setVisible(false);
        const int frozen = hidden->currentFrame();
        // No events run between hiding the player and attaching this spy, so nothing is missed and
        // earlier frames don't count.
        QSignalSpy hiddenFrames(hidden, &RemoteAnimationView::currentFrameChanged);
        QSignalSpy watchedFrames(watched, &RemoteAnimationView::currentFrameChanged);
        // Time passes for both; only the visible one moves on.
        QTRY_VERIFY(watchedFrames.count() >= 6);
        QCOMPARE(hiddenFrames.count(), 0);
        QCOMPARE(hidden->currentFrame(), frozen);

        hidden->setVisible(true);
        // The player goes on by itself once visible, without its address being set again.
        QTRY_VERIFY(hiddenFrames.count() > 0);
    }

    void trustChangeTakesEffect()
    {
        // A service whose certificate is not trusted yet: refused, then played once trusted.
        FixtureService late;
        // Started before url() is asked for its address. The service is declared ahead of both
        // scenes, so it outlives their players.
        QVERIFY2(late.start(), qPrintable(late.errorString()));
        late.files.insert(QStringLiteral("late.json"), fixture(QStringLiteral("precomp.json")));
        const QString url = late.url(QStringLiteral("late.json"));

        Scene refused = showPlayers(url, 1);
        QTRY_COMPARE(refused.players.first()->status(), Status::Error);

        // The new player has to succeed at an address that has just failed, so neither the failure
        // nor the old set of certificates may be remembered.
        NetworkTrust::addTrustedCertificate(late.certificate());
        Scene trusted = showPlayers(url, 1);
        QTRY_COMPARE(trusted.players.first()->status(), Status::Ready);
        // Only the second attempt is counted: the refused one ended in the TLS handshake, before a
        // request could reach handle().
        QCOMPARE(late.hits.value(QStringLiteral("late.json")), 1);
    }
};

// Unlike the guiless variant, this creates a GUI application, which QQuickWindow needs.
QTEST_MAIN(TestRemoteAnimation)
#include "tst_remote_animation.moc"
