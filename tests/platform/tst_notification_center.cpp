/*
 * Pins down how notifications travel from post() to observers: synchronously, on the posting
 * thread, filtered by name and optionally by sender, with the user info unchanged. The tests share
 * the process-wide default center, so each uses a name of its own and ends its registrations
 * before the locals its callbacks capture go away.
 */
#include "platform/notification_center.h"

#include <QThread>
#include <QtTest>

using namespace wp;

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private slots:
    void deliversSynchronouslyWithSenderAndUserInfo()
    {
        auto &center = NotificationCenter::defaultCenter();
        QObject context;
        QObject sender;
        QList<Notification> got;
        const auto observer = center.addObserver(QStringLiteral("n1"), &context,
                                                 [&](const Notification &n) { got.append(n); });
        center.post(QStringLiteral("n1"), &sender, QVariantMap{{QStringLiteral("k"), 1}});
        QCOMPARE(got.size(), 1); // before post() returned
        QCOMPARE(got[0].sender, &sender);
        QCOMPARE(got[0].userInfo.toMap().value(QStringLiteral("k")).toInt(), 1);
        // A post under another name must leave the count at 1.
        center.post(QStringLiteral("other"));
        QCOMPARE(got.size(), 1);
        center.removeObserver(observer);
    }

    void senderFilterOnlyPassesThatSender()
    {
        auto &center = NotificationCenter::defaultCenter();
        QObject context, wanted, other;
        int calls = 0;
        const auto observer = center.addObserver(QStringLiteral("n2"), &context, [&](const Notification &) { ++calls; },
                                                 &wanted);
        // Three posts: one from another sender, one from none, one from the wanted sender. Only
        // the last passes, so calls ends at 1; a missing sender does not act as a wildcard.
        center.post(QStringLiteral("n2"), &other);
        center.post(QStringLiteral("n2"));
        center.post(QStringLiteral("n2"), &wanted);
        QCOMPARE(calls, 1);
        center.removeObserver(observer);
    }

    void nothingReachesADestroyedContext()
    {
        auto &center = NotificationCenter::defaultCenter();
        int calls = 0;
        {
            QObject context;
            center.addObserver(QStringLiteral("n3"), &context, [&](const Notification &) { ++calls; });
            center.post(QStringLiteral("n3"));
        }
        // The context died with the block above. The second post must not raise calls beyond 1,
        // and the count of 0 shows that the registration itself is dropped, without a
        // removeObserver call.
        center.post(QStringLiteral("n3"));
        QCOMPARE(calls, 1);
        QCOMPARE(center.observerCount(QStringLiteral("n3")), 0);
    }

    void removingDuringDeliveryStopsLaterObservers()
    {
        auto &center = NotificationCenter::defaultCenter();
        QObject context;
        // Declared before the first observer because that callback captures it by reference; it
        // gets its registration only afterwards, yet before the post.
        NotificationObserver second;
        int secondCalls = 0;
        const auto first = center.addObserver(QStringLiteral("n4"), &context,
                                              [&](const Notification &) { center.removeObserver(second); });
        second = center.addObserver(QStringLiteral("n4"), &context, [&](const Notification &) { ++secondCalls; });
        // The first observer registered runs first and removes the second in the middle of this
        // delivery, so the second must be skipped although it was registered when the post began.
        center.post(QStringLiteral("n4"));
        QCOMPARE(secondCalls, 0);
        QVERIFY(!second.isValid());
        center.removeObserver(first);
    }

    void deliversOnThePostingThread()
    {
        auto &center = NotificationCenter::defaultCenter();
        QThread *deliveredOn = nullptr;
        const auto observer = center.addObserver(QStringLiteral("n5"), nullptr,
                                                 [&](const Notification &) { deliveredOn = QThread::currentThread(); });
        QThread *worker = QThread::create([&] { center.post(QStringLiteral("n5")); });
        worker->start();
        // The main event loop does not run during this wait, so a delivery queued to the main
        // thread would leave deliveredOn null. The wait also makes reading the variable afterwards
        // free of a race.
        worker->wait();
        QCOMPARE(deliveredOn, worker);
        delete worker;
        center.removeObserver(observer);
    }

    void missingOrMalformedUserInfoArrivesAsIs()
    {
        auto &center = NotificationCenter::defaultCenter();
        // Starts as a valid string, so the invalid value checked below can only come from the
        // delivery.
        QVariant seen = QStringLiteral("unset");
        const auto observer =
            center.addObserver(QStringLiteral("n6"), nullptr, [&](const Notification &n) { seen = n.userInfo; });
        center.post(QStringLiteral("n6"));
        QVERIFY(!seen.isValid());
        center.post(QStringLiteral("n6"), nullptr, 42);
        QCOMPARE(seen.toInt(), 42);
        center.removeObserver(observer);
    }
};

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notification_center.moc"
