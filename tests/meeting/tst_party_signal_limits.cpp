// How often what other members do may make a participant answer, announce or report.

#include "meeting/party_signal_limits.h"

#include <QtTest>

using namespace wp;
using namespace std::chrono_literals;

class TestPartySignalLimits : public QObject
{
    Q_OBJECT

private slots:
    void aBudgetSpacesEachMemberAndBoundsTheParty()
    {
        SignalBudget budget(250ms, 3, 1000ms);
        QVERIFY(budget.take(QStringLiteral("a"), 0));
        QVERIFY(!budget.take(QStringLiteral("a"), 249)); // too soon for a
        QVERIFY(budget.take(QStringLiteral("b"), 100));
        QVERIFY(budget.take(QStringLiteral("a"), 250));
        QVERIFY(!budget.take(QStringLiteral("c"), 300)); // the party's three in this second are used
        QVERIFY(budget.take(QStringLiteral("c"), 1000));
        budget.clear();
        QVERIFY(budget.take(QStringLiteral("c"), 1001));
    }

    void aBudgetForgetsTheLeastRecentMember()
    {
        SignalBudget budget(1h, 100'000, 1000ms);
        for (int i = 0; i < SignalBudget::kMaxTracked; ++i)
            QVERIFY(budget.take(QStringLiteral("m%1").arg(i), i));
        QVERIFY(budget.take(QStringLiteral("m0"), 500) == false); // still remembered
        QVERIFY(budget.take(QStringLiteral("new"), 600));          // makes room: m1 goes, not m0
        QVERIFY(!budget.take(QStringLiteral("m0"), 700));
        QVERIFY(budget.take(QStringLiteral("m1"), 700));
    }

    void arrivalsPastAFewAreHeldUntilTheMemberStays_data()
    {
        QTest::addColumn<QStringList>("members"); // one arrival each, 10 ms apart
        QTest::addColumn<int>("reportedAtOnce");
        QTest::newRow("a few friends") << QStringList{"a", "b", "c"} << 3;
        QTest::newRow("one member coming back and back") << QStringList(6, QStringLiteral("a")) << ArrivalDamping::kFreeArrivals;
        QStringList crowd;
        for (int i = 0; i < 20; ++i)
            crowd << QStringLiteral("n%1").arg(i);
        QTest::newRow("new names each time") << crowd << ArrivalDamping::kPartyFreeArrivals;
    }

    void arrivalsPastAFewAreHeldUntilTheMemberStays()
    {
        QFETCH(QStringList, members);
        QFETCH(int, reportedAtOnce);
        ArrivalDamping damping;
        int atOnce = 0;
        qint64 at = 1'000'000;
        for (const QString &member : members) {
            const auto delay = damping.delayFor(member, at += 10);
            QVERIFY(delay == 0ms || delay == ArrivalDamping::kHold);
            atOnce += delay == 0ms ? 1 : 0;
        }
        QCOMPARE(atOnce, reportedAtOnce);
        // Once things are quiet, arrivals are reported at once again.
        QCOMPARE(damping.delayFor(QStringLiteral("later"), at + std::chrono::milliseconds(ArrivalDamping::kWindow).count()), 0ms);
    }
};

QTEST_MAIN(TestPartySignalLimits)
#include "tst_party_signal_limits.moc"
