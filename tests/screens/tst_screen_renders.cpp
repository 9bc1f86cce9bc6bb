// Renders every screen state of the root view to a PNG under the build tree (for review), and checks
// what can be checked without comparing whole images: sizes and a few key pixel colours.

#include "media/local_reaction_service.h"
#include "meeting/video_frame_source.h"
#include "platform/network_trust.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WatchPartyPlugin)

using namespace wp;

namespace {
constexpr QSize kViewSize(402, 874);
const QColor kTheme(217, 0, 141);
const QColor kBackground(13, 14, 16);

/// The item named `name` among the visual descendants of `root` (delegates are not always QObject children).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

class TestScreenRenders : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<KTWatchPartyViewModel> m_viewModel;
    QQuickItem *m_root = nullptr;

    QImage render(const QString &name)
    {
        // Let bindings, loaders and the painted items settle, then grab.
        QCoreApplication::processEvents();
        QImage image = m_view->grabWindow();
        const QString path = QStringLiteral(WP_RENDER_DIR) + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!image.save(path))
            qWarning() << "could not write" << path;
        return image;
    }

    QPoint centreOf(const char *objectName)
    {
        auto *item = m_root->findChild<QQuickItem *>(QLatin1String(objectName));
        if (!item || !item->isVisible())
            return {-1, -1};
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    QColor pixel(const QImage &image, QPoint p)
    {
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        test::clearPersistedSettings();
        m_factory = test::RecordingClient::install();
        QVERIFY(QDir().mkpath(QStringLiteral(WP_RENDER_DIR)));
    }

    void init()
    {
        m_viewModel = std::make_unique<KTWatchPartyViewModel>();
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel.get())}});
        m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/WatchParty/KTWatchPartyView.qml")));
        QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(m_view->errors().value(0).toString()));
        m_view->resize(kViewSize);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_root = m_view->rootObject();
    }

    void cleanup()
    {
        m_view.reset();
        m_viewModel.reset();
    }

    void cleanupTestCase() { m_factory.reset(); }

    // A party of three: a camera on shows its picture, a camera off the initials, the loudest speaker has the
    // theme-coloured outline, and a received reaction is drawn on its sender's tile while it plays.
    void liveTiles()
    {
        LocalReactionService reactions;
        QVERIFY2(reactions.start(), qPrintable(reactions.errorString()));
        NetworkTrust::addTrustedCertificate(reactions.certificate());
        KTWatchPartyViewModel &vm = *m_viewModel;
        vm.setReactionsbaseurl(reactions.baseUrl());

        const QColor videoColour(0, 200, 0);
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(videoColour);
        VideoFrameSource camera;
        camera.swapFrame(frame);
        const auto ada = test::makeUser(QStringLiteral("u1"), QStringLiteral("Ada Lovelace"));
        const auto grace = test::makeUser(QStringLiteral("u2"), QStringLiteral("Grace Hopper"));
        const auto alan = test::makeUser(QStringLiteral("u3"), QStringLiteral("Alan Turing"));
        grace->setStreamView(&camera);
        alan->setVideoMuted(true);
        alan->setLoudest(true);
        const QList<CVMeetingUserRef> users{ada, grace, alan};
        emit vm.corvaneClient()->didLocalUserJoinedMeeting(test::meetingWith(users), ada);
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(test::meetingWith(users), alan);
        emit vm.corvaneClient()->didRecieveReaction(test::meetingWith(users), grace, QStringLiteral("1"));
        QTRY_VERIFY(findItem(m_root, QStringLiteral("participant_u2")));

        // The reaction is on screen and past its first frames.
        QQuickItem *graceTile = findItem(m_root, QStringLiteral("participant_u2"));
        QQuickItem *reaction = findItem(graceTile, QStringLiteral("reaction"));
        QVERIFY(reaction);
        QTRY_VERIFY_WITH_TIMEOUT(!reaction->childItems().isEmpty(), 5000);
        QQuickItem *player = reaction->childItems().first();
        QTRY_VERIFY_WITH_TIMEOUT(player->property("currentFrame").toInt() > 3, 5000);
        const QImage image = render(QStringLiteral("live_tiles"));

        auto tileCentre = [&](const char *name) {
            QQuickItem *tile = findItem(m_root, QLatin1String(name));
            return tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 4)).toPoint();
        };
        QVERIFY2(near(pixel(image, tileCentre("participant_u2")), videoColour, 20),
                 qPrintable(pixel(image, tileCentre("participant_u2")).name()));
        QQuickItem *alanTile = findItem(m_root, QStringLiteral("participant_u3"));
        QVERIFY(!near(pixel(image, tileCentre("participant_u3")), videoColour, 60));
        QVERIFY(findItem(alanTile, QStringLiteral("initials"))->isVisible());
        // The outline: the middle of the loudest tile's left edge, against the quiet tiles' edge.
        const QPoint edge = alanTile->mapToScene(QPointF(1, alanTile->height() / 2)).toPoint();
        QVERIFY2(near(pixel(image, edge), kTheme, 30), qPrintable(pixel(image, edge).name()));
        QQuickItem *adaTile = findItem(m_root, QStringLiteral("participant_u1"));
        QVERIFY(!near(pixel(image, adaTile->mapToScene(QPointF(1, adaTile->height() / 2)).toPoint()), kTheme, 30));
        // The animation drew something other than the video behind it.
        const QRect area = reaction->mapRectToScene(QRectF(0, 0, reaction->width(), reaction->height())).toRect();
        int drawn = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                drawn += !near(pixel(image, QPoint(x, y)), videoColour, 40);
        QVERIFY2(drawn > area.width() * area.height() / 10, qPrintable(QString::number(drawn)));
    }

    void renders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("themedItem"); // an item whose centre shows the theme colour, if any
        QTest::newRow("config_loading") << "config_loading" << QByteArray();
        QTest::newRow("home_start") << "home_start" << QByteArray("mainButton");
        QTest::newRow("home_join") << "home_join" << QByteArray("mainButton");
        QTest::newRow("home_rejoin_self") << "home_rejoin_self" << QByteArray("mainButton");
        QTest::newRow("home_rejoin_others") << "home_rejoin_others" << QByteArray("mainButton");
        QTest::newRow("home_name_error") << "home_name_error" << QByteArray();
        QTest::newRow("home_permission_info") << "home_permission_info" << QByteArray();
        QTest::newRow("home_permission_error") << "home_permission_error" << QByteArray();
        QTest::newRow("name_editor") << "name_editor" << QByteArray();
        QTest::newRow("starting") << "starting" << QByteArray();
        QTest::newRow("joining") << "joining" << QByteArray();
        QTest::newRow("join_error_full") << "join_error_full" << QByteArray();
        QTest::newRow("join_error_expired") << "join_error_expired" << QByteArray();
        QTest::newRow("join_error_limit") << "join_error_limit" << QByteArray();
        QTest::newRow("error_screen") << "error_screen" << QByteArray();
        QTest::newRow("live") << "live" << QByteArray();
        QTest::newRow("live_alone") << "live_alone" << QByteArray("shareInviteButton");
        QTest::newRow("live_speaking_on_mute") << "live_speaking_on_mute" << QByteArray();
        QTest::newRow("live_reactions_picker") << "live_reactions_picker" << QByteArray();
        QTest::newRow("menu") << "menu" << QByteArray("addParticipantsButton");
        QTest::newRow("leave_confirm") << "leave_confirm" << QByteArray("leaveButton");
        QTest::newRow("no_network_over_leave_confirm") << "no_network_over_leave_confirm" << QByteArray();
    }

    void renders()
    {
        QFETCH(QString, state);
        QFETCH(QByteArray, themedItem);
        KTWatchPartyViewModel &vm = *m_viewModel;

        vm.setCurrentUserName(QStringLiteral("Ada Lovelace"));
        if (state != QLatin1String("config_loading"))
            vm.setCurrentScreen(PartyCurrentScreen::nameInput);
        if (state == QLatin1String("home_join")) {
            vm.setMeetingData(QStringLiteral("room-1"), QStringLiteral("4321"), QStringLiteral("Grace Hopper"));
        } else if (state == QLatin1String("home_rejoin_self")) {
            vm.setJoiningCase(PartyJoinCase::rejoinSelfParty);
        } else if (state == QLatin1String("home_rejoin_others")) {
            vm.setPartyOwnerName(QStringLiteral("Grace Hopper"));
            vm.setJoiningCase(PartyJoinCase::rejoinOthersParty);
        } else if (state == QLatin1String("home_name_error")) {
            vm.setCurrentUserName(QStringLiteral("A"));
            QVERIFY(!vm.validateUserDisplayName());
        } else if (state == QLatin1String("home_permission_info")) {
            vm.setCurrentOverlayScreen(OverlayScreen::micCameraPermissionInfo);
        } else if (state == QLatin1String("home_permission_error")) {
            vm.setCurrentOverlayScreen(OverlayScreen::micCameraError);
        } else if (state == QLatin1String("name_editor")) {
            vm.setCurrentOverlayScreen(OverlayScreen::nameActiveInput);
        } else if (state == QLatin1String("starting")) {
            vm.setCurrentScreen(PartyCurrentScreen::joining);
        } else if (state == QLatin1String("joining")) {
            vm.setJoiningCase(PartyJoinCase::joinParty);
            vm.setCurrentScreen(PartyCurrentScreen::joining);
        } else if (state == QLatin1String("join_error_full")) {
            vm.setCurrentScreen(PartyCurrentScreen::joining);
            vm.setPartyJoinError(PartyJoinError::participantLimit);
        } else if (state == QLatin1String("join_error_expired")) {
            vm.setPartyJoinError(PartyJoinError::partyExpired);
        } else if (state == QLatin1String("join_error_limit")) {
            vm.setPartyJoinError(PartyJoinError::partyLimitReached);
        } else if (state == QLatin1String("error_screen")) {
            vm.setCurrentScreen(PartyCurrentScreen::error);
        } else if (state.startsWith(QLatin1String("live")) || state.contains(QLatin1String("leave_confirm"))
                   || state == QLatin1String("menu")) {
            if (state == QLatin1String("live_alone"))
                vm.setAllUsers({test::makeUser(QStringLiteral("u1"), QStringLiteral("Ada Lovelace"))});
            else
                vm.setAllUsers({test::makeUser(QStringLiteral("u1"), QStringLiteral("Ada Lovelace")),
                                test::makeUser(QStringLiteral("u2"), QStringLiteral("Grace Hopper"))});
            vm.setCurrentScreen(PartyCurrentScreen::live);
            if (state == QLatin1String("live_speaking_on_mute"))
                vm.setIsUserSpeakingOnMute(true);
            if (state == QLatin1String("live_reactions_picker")) {
                vm.setReactionsCount(6);
                vm.media()->openReactions();
            }
            if (state == QLatin1String("menu"))
                vm.setCurrentOverlayScreen(OverlayScreen::partyMenu);
            if (state.contains(QLatin1String("leave_confirm")))
                vm.setCurrentOverlayScreen(OverlayScreen::leaveConfirm);
            if (state.startsWith(QLatin1String("no_network")))
                vm.setIsConnectedToNetwork(false);
        }

        const QImage image = render(state);
        QCOMPARE(image.size(), kViewSize * m_view->effectiveDevicePixelRatio());

        // The whole panel is dark: its bottom-left corner shows a near-black surface.
        const QColor corner = pixel(image, QPoint(2, kViewSize.height() - 2));
        QVERIFY2(corner.lightness() < 60, qPrintable(corner.name()));

        if (!themedItem.isEmpty()) {
            const QPoint centre = centreOf(themedItem.constData());
            QVERIFY(centre.x() >= 0);
            // Left of the label's text, so the glyphs do not cover the fill.
            const QColor fill = pixel(image, centre - QPoint(95, 0));
            QVERIFY2(near(fill, kTheme), qPrintable(fill.name()));
        }
        if (state == QLatin1String("config_loading") || state == QLatin1String("error_screen"))
            QVERIFY(near(pixel(image, QPoint(10, 10)), kBackground, 2));
        if (state == QLatin1String("config_loading")) {
            // The loader artwork is tinted white: the play mark at its centre.
            const QColor mark = pixel(image, centreOf("loader") + QPoint(2, 0));
            QVERIFY2(near(mark, Qt::white, 10), qPrintable(mark.name()));
        }
        if (state == QLatin1String("home_name_error")) {
            // The disabled main button is dimmed: no longer the full theme colour.
            const QColor fill = pixel(image, centreOf("mainButton") - QPoint(95, 0));
            QVERIFY2(!near(fill, kTheme, 20), qPrintable(fill.name()));
            QVERIFY(centreOf("nameToolTip").x() >= 0);
        }
    }
};

QTEST_MAIN(TestScreenRenders)
#include "tst_screen_renders.moc"
