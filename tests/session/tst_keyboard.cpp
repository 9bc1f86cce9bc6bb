#include "platform/keyboard.h"
#include "session/kt_watch_party_view_model.h"
#include "session/party_keyboard.h"
#include "view_model_fixture.h"

#include <QRectF>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace
{

void postFrame(const QVariant &userInfo)
{
    NotificationCenter::defaultCenter().post(kKeyboardWillChangeFrameNotification, nullptr, userInfo);
}

QVariant frameWithTop(double top)
{
    return QVariantMap{{kKeyboardFrameEndKey, QRectF(0, top, 390, 300)}};
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void heightFollowsTheFrame_data()
    {
        QTest::addColumn<QVariant>("userInfo");
        QTest::addColumn<double>("immediate");
        QTest::addColumn<double>("eventually");
        const double screen = 844;
        auto frame = [&](double visible) {
            return QVariant(QVariantMap{{kKeyboardFrameEndKey, QRectF(0, screen - visible, 390, visible)}});
        };
        QTest::newRow("101 points: at once") << frame(101) << 101.0 << 101.0;
        QTest::newRow("exactly 100 points: hidden, later") << frame(100) << 50.0 << 0.0;
        QTest::newRow("off screen: hidden, later") << frame(-10) << 50.0 << 0.0;
        QTest::newRow("an integer rectangle counts too")
            << QVariant(QVariantMap{{kKeyboardFrameEndKey, QRect(0, 544, 390, 300)}}) << 300.0 << 300.0;
        QTest::newRow("no end frame: ignored") << QVariant(QVariantMap{}) << 50.0 << 50.0;
        QTest::newRow("no user info: ignored") << QVariant() << 50.0 << 50.0;
        QTest::newRow("frame of the wrong type: ignored")
            << QVariant(QVariantMap{{kKeyboardFrameEndKey, QStringLiteral("0,0,1,1")}}) << 50.0 << 50.0;
    }

    void heightFollowsTheFrame()
    {
        QFETCH(QVariant, userInfo);
        QFETCH(double, immediate);
        QFETCH(double, eventually);
        PartyKeyboard keyboard;
        keyboard.setScreenHeight(844);
        keyboard.setKeyboardHeight(50);
        postFrame(userInfo);
        QCOMPARE(keyboard.keyboardHeight(), immediate);
        QTRY_COMPARE(keyboard.keyboardHeight(), eventually);
    }

    void observesOnlyWhileItLives()
    {
        auto &center = NotificationCenter::defaultCenter();
        const int before = center.observerCount(kKeyboardWillChangeFrameNotification);
        {
            PartyKeyboard keyboard;
            QCOMPARE(center.observerCount(kKeyboardWillChangeFrameNotification), before + 1);
        }
        QCOMPARE(center.observerCount(kKeyboardWillChangeFrameNotification), before);
    }

    // The view model measures the keyboard against the root view's size at the time of the frame.
    void measuredAgainstTheCurrentRootView_data()
    {
        QTest::addColumn<QSizeF>("rootView");
        QTest::addColumn<double>("expected");
        QTest::newRow("tall view") << QSizeF(390, 844) << 544.0;
        QTest::newRow("short view") << QSizeF(390, 640) << 340.0;
        QTest::newRow("view shorter than the keyboard's top: hidden") << QSizeF(390, 380) << 0.0;
    }

    void measuredAgainstTheCurrentRootView()
    {
        QFETCH(QSizeF, rootView);
        QFETCH(double, expected);
        auto vm = m_fixture.makeViewModel();
        vm->setScreenSize(QSizeF(390, 1000));
        vm->setScreenSize(rootView);
        postFrame(frameWithTop(300));
        QTRY_COMPARE(vm->keyboardHeight(), expected);
        QCOMPARE(vm->keyboard()->keyboardHeight(), expected);
    }

    // The keyboard's height is observable: the view model announces it before the store.
    void heightIsAnnouncedByTheViewModel()
    {
        auto vm = m_fixture.makeViewModel();
        vm->setScreenSize(QSizeF(390, 844));
        QStringList order;
        connect(vm.get(), &KTWatchPartyViewModel::objectWillChange, this,
                [&] { order << QStringLiteral("will:%1").arg(vm->keyboardHeight()); });
        connect(vm->keyboard(), &PartyKeyboard::keyboardHeightChanged, this,
                [&] { order << QStringLiteral("did:%1").arg(vm->keyboardHeight()); });
        postFrame(frameWithTop(544));
        postFrame(frameWithTop(544)); // an equal height still notifies
        QCOMPARE(order, (QStringList{"will:0", "did:300", "will:300", "did:300"}));
    }
};

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
