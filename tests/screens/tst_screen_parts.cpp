// The C++ parts of the screens: font faces, the image set, corner shapes, and the root view's
// multi-step actions.

#include "fonts.h"
#include "party_assets.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "shapes.h"
#include "test_support.h"
#include "watch_party_view_bridge.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

using namespace wp;

// Checks the C++ helpers behind the screens without loading any QML: font faces, image lookup and
// placement, the rounded-corner path, and the bridge's multi-step actions. Where a slot has a
// _data() companion, that companion supplies the rows the slot fetches. The bridge tests drive a
// real view model and record the order in which its session's change signals fire, as well as the
// end values. The recording client factory is held from initTestCase() to cleanupTestCase(), so it
// is in place for each view model a test creates.
class TestScreenParts : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;

private slots:
    void initTestCase()
    {
        // Switched on first, so that the standard paths Qt resolves from here on are the test
        // locations and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        test::clearPersistedSettings();
        m_factory = test::RecordingClient::install();
    }
    void cleanupTestCase() { m_factory.reset(); }

    void fontFaces_data()
    {
        QTest::addColumn<QString>("face");
        QTest::addColumn<int>("weight");
        QTest::newRow("black") << Fonts::blackFont() << int(QFont::Black);
        QTest::newRow("bold") << Fonts::boldFont() << int(QFont::Bold);
        // Semi-bold has no weight of its own: this row expects QFont::Medium, not QFont::DemiBold,
        // and fontFacesByName() holds the two getters to the same font.
        QTest::newRow("semi-bold is the medium face") << Fonts::semiBoldFont() << int(QFont::Medium);
        QTest::newRow("medium") << Fonts::mediumFont() << int(QFont::Medium);
        QTest::newRow("regular") << Fonts::regularFont() << int(QFont::Normal);
    }

    void fontFaces()
    {
        QFETCH(QString, face);
        QFETCH(int, weight);
        // With the family installed the font would keep its own family name, and the comparison
        // with the application's default family below would fail.
        if (Fonts::isFamilyInstalled())
            QSKIP("this machine has the family, so the fallback face is not used");
        const QFont font = Fonts::face(face, 17);
        // The size is in pixels; a font built from a point size would report a pixelSize() of -1.
        QCOMPARE(font.pixelSize(), 17);
        QCOMPARE(int(font.weight()), weight);
        // Without the family the default face stands in, and text still has an extent.
        QCOMPARE(font.family(), QGuiApplication::font().family());
        QVERIFY(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Start the Party")) > 0);
    }

    void fontFacesByName()
    {
        Fonts fonts;
        // QFont equality compares family, size and weight together, so each getter must build the
        // same font as face() does from the literal face name.
        QCOMPARE(fonts.getBlackFont(24), Fonts::face(QStringLiteral("Arvenza-Black"), 24));
        QCOMPARE(fonts.getBoldFont(20), Fonts::face(QStringLiteral("Arvenza-Bold"), 20));
        QCOMPARE(fonts.getSemiBoldFont(14), fonts.getMediumFont(14));
        QCOMPARE(fonts.getRegularFont(12), Fonts::face(QStringLiteral("Arvenza"), 12));
    }

    void everyImageDraws_data()
    {
        QTest::addColumn<QString>("name");
        // The rows come from the helper's own list, so an image added there is covered without a
        // change here. newRow() copies the tag, so the temporary behind qPrintable() may end with
        // the statement.
        for (const QString &name : PartyAssetHelper::imageNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyImageDraws()
    {
        QFETCH(QString, name);
        PartyAssetHelper helper;
        QCOMPARE(helper.getImage(name), QUrl(QStringLiteral("qrc:/wp/images/") + name + QStringLiteral(".svg")));
        // The renderer opens its argument as a file, so it needs the resource path; the qrc:
        // address checked above is the form for QML.
        QSvgRenderer renderer(PartyAssetHelper::resourcePath(name));
        QVERIFY(renderer.isValid());
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, and leftover values would count as covered
        // pixels below.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += qAlpha(image.pixel(x, y)) > 0;
        // A valid SVG can still draw nothing, so more than 20 of the 48 x 48 = 2304 pixels must
        // have some opacity.
        QVERIFY2(covered > 20, qPrintable(QString::number(covered)));
    }

    void unknownImageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << QStringLiteral("kt_wp_unknown");
        QTest::newRow("path") << QStringLiteral("../../etc/passwd");
        // Names carry no extension, because the lookup adds ".svg" itself; a name that brings one
        // counts as unknown.
        QTest::newRow("with extension") << QStringLiteral("send.svg");
        QTest::newRow("empty") << QString();
    }

    void unknownImageNames()
    {
        QFETCH(QString, name);
        test::LogRecorder log;
        QCOMPARE(PartyAssetHelper().getImage(name), QUrl());
        QCOMPARE(PartyAssetHelper::resourcePath(name), QString());
        // One line for both lookups together: the pair must report the unknown name exactly once,
        // not once per call.
        QCOMPARE(log.lines().size(), 1);
    }

    void imagePlacement_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QRectF>("expected");
        // A 2:1 image in a 100 x 100 frame.
        QTest::newRow("stretch") << int(PartyImage::Stretch) << QRectF(0, 0, 100, 100);
        // The smaller scale wins: min(100/40, 100/20) = 2.5 gives 100 x 50, centred at y = (100 -
        // 50) / 2 = 25.
        QTest::newRow("fit") << int(PartyImage::PreserveAspectFit) << QRectF(0, 25, 100, 50);
        // The larger scale wins: max(2.5, 5) = 5 gives 200 x 100, centred at x = (100 - 200) / 2 =
        // -50, so the result may reach beyond the frame.
        QTest::newRow("fill, cropped") << int(PartyImage::PreserveAspectCrop) << QRectF(-50, 0, 200, 100);
    }

    void imagePlacement()
    {
        QFETCH(int, mode);
        QFETCH(QRectF, expected);
        QCOMPARE(PartyImage::placement(PartyImage::FillMode(mode), QSizeF(40, 20), QRectF(0, 0, 100, 100)), expected);
    }

    void roundedCorners_data()
    {
        QTest::addColumn<int>("corners");
        QTest::addColumn<bool>("topLeftCut");
        QTest::addColumn<bool>("topRightCut");
        QTest::addColumn<bool>("bottomLeftCut");
        QTest::addColumn<bool>("bottomRightCut");
        using S = RoundedCornersShape;
        QTest::newRow("top only") << int(S::TopLeft | S::TopRight) << true << true << false << false;
        QTest::newRow("all") << int(S::AllCorners) << true << true << true << true;
        QTest::newRow("none") << 0 << false << false << false << false;
        QTest::newRow("bottom right") << int(S::BottomRight) << false << false << false << true;
    }

    void roundedCorners()
    {
        QFETCH(int, corners);
        QFETCH(bool, topLeftCut);
        QFETCH(bool, topRightCut);
        QFETCH(bool, bottomLeftCut);
        QFETCH(bool, bottomRightCut);
        const QPainterPath path = RoundedCornersShape::path(QRectF(0, 0, 100, 60),
                                                            RoundedCornersShape::Corners(corners), 20);
        // With radius 20 the arc's centre is (20, 20). The point (1, 1) lies about 26.9 away from
        // it, so it is outside a rounded corner but inside a square one.
        QCOMPARE(!path.contains(QPointF(1, 1)), topLeftCut);
        QCOMPARE(!path.contains(QPointF(99, 1)), topRightCut);
        QCOMPARE(!path.contains(QPointF(1, 59)), bottomLeftCut);
        QCOMPARE(!path.contains(QPointF(99, 59)), bottomRightCut);
        // An empty path contains no point and would pass the "all" row's four checks; this one
        // rules it out.
        QVERIFY(path.contains(QPointF(50, 30)));
    }

    void radiusIsLimitedToHalfTheShorterSide()
    {
        // A radius of 50 on a height of 20 becomes 10. The point (1, 1) is then about 12.7 from
        // the arc's centre (10, 10), so it is still cut, and the bounds stay those of the
        // rectangle.
        const QPainterPath path =
            RoundedCornersShape::path(QRectF(0, 0, 100, 20), RoundedCornersShape::AllCorners, 50);
        QCOMPARE(path.boundingRect(), QRectF(0, 0, 100, 20));
        QVERIFY(path.contains(QPointF(50, 10)));
        QVERIFY(!path.contains(QPointF(1, 1)));
    }

    void confirmNameStoresValidatesThenCloses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("error");
        QTest::newRow("valid") << QStringLiteral("Grace") << false;
        QTest::newRow("invalid") << QStringLiteral("G!") << true;
    }

    void confirmNameStoresValidatesThenCloses()
    {
        QFETCH(QString, name);
        QFETCH(bool, error);
        KTWatchPartyViewModel vm;
        vm.setCurrentOverlayScreen(OverlayScreen::nameActiveInput);
        KTWatchPartyViewBridge bridge;
        bridge.setViewModel(&vm);
        QStringList order;
        // Connected after the setup, so that the overlay opened above is not recorded.
        connect(vm.session(), &PartySession::currentUserNameChanged, this, [&] { order << "name"; });
        connect(vm.session(), &PartySession::isErrorInCurrentUserNameChanged, this, [&] { order << "validated"; });
        connect(vm.session(), &PartySession::currentOverlayScreenChanged, this, [&] { order << "closed"; });

        bridge.confirmName(name);
        // Both rows expect all three entries, so the validation result is announced for a valid
        // name too. An invalid name is still stored and the editor still closes; only the error
        // flag tells the two apart.
        QCOMPARE(order, (QStringList{"name", "validated", "closed"}));
        QCOMPARE(vm.currentUserName(), name);
        QCOMPARE(vm.isErrorInCurrentUserName(), error);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
    }

    void closingTheJoinErrorReturnsToTheStart()
    {
        KTWatchPartyViewModel vm;
        // All three values start away from what closeJoinError() sets, so each of its steps is a
        // real change.
        vm.setCurrentScreen(PartyCurrentScreen::joining);
        vm.setJoiningCase(PartyJoinCase::joinParty);
        vm.setPartyJoinError(PartyJoinError::partyExpired);
        KTWatchPartyViewBridge bridge;
        bridge.setViewModel(&vm);
        QStringList order;
        connect(vm.session(), &PartySession::currentScreenChanged, this, [&] { order << "screen"; });
        connect(vm.session(), &PartySession::joiningCaseChanged, this, [&] { order << "case"; });
        connect(vm.session(), &PartySession::partyJoinErrorChanged, this, [&] { order << "error"; });

        bridge.closeJoinError();
        // The screen changes first, so by the time the error is cleared the joining screen is no
        // longer current.
        QCOMPARE(order, (QStringList{"screen", "case", "error"}));
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(vm.joiningCase(), PartyJoinCase::startParty);
        QCOMPARE(vm.partyJoinError(), PartyJoinError::noError);
    }

    void actionsWithoutViewModelDoNothing()
    {
        // No view model is set, so each action has to return without using one.
        KTWatchPartyViewBridge bridge;
        bridge.confirmName(QStringLiteral("Ada"));
        bridge.closeJoinError();
        bridge.confirmLeave();
        bridge.cancelLeave();
        bridge.pressTermsAndConditionLink();
        QVERIFY(!bridge.appeared());
    }
};

// Fonts and QGuiApplication::font() need a GUI application, which this macro creates.
QTEST_MAIN(TestScreenParts)
#include "tst_screen_parts.moc"
