#include "media/participant_model.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "view_model_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

QList<CVMeetingUserRef> party(int size)
{
    QList<CVMeetingUserRef> users;
    for (int i = 0; i < size; ++i)
        users << makeUser(QStringLiteral("u%1").arg(i), QStringLiteral("Person %1").arg(i), QStringLiteral("g%1").arg(i));
    return users;
}

QStringList rowIds(const QAbstractItemModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row, 0).data(ParticipantModel::ParticipantIdRole).toString();
    return ids;
}

/// Every signal a model can send about its rows, counted.
struct ModelSignals {
    explicit ModelSignals(QAbstractItemModel *model)
        : changed(model, &QAbstractItemModel::dataChanged),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved),
          reset(model, &QAbstractItemModel::modelReset),
          layout(model, &QAbstractItemModel::layoutChanged)
    {
    }
    QSignalSpy changed, inserted, removed, moved, reset, layout;
};

} // namespace

class TestParticipantModel : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void muteInAFullPartyChangesOneRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("roles");
        QTest::newRow("microphone") << "mic" << QList<int>{ParticipantModel::AudioMutedRole};
        QTest::newRow("camera") << "camera" << QList<int>{ParticipantModel::VideoMutedRole};
        QTest::newRow("name") << "name" << QList<int>{ParticipantModel::DisplayNameRole, ParticipantModel::InitialsRole};
    }

    void muteInAFullPartyChangesOneRow()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, roles);
        auto vm = m_fixture.makeViewModel();
        ParticipantModel *model = vm->roster()->participants();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<CVMeetingUserRef> users = party(8);
        const CVMeeting meeting = meetingWith(users);
        emit vm->corvaneClient()->didLocalUserJoinedMeeting(meeting, users.first());
        QCOMPARE(model->rowCount(), 8);

        ModelSignals spies(model);
        QSignalSpy listChanged(vm->roster(), &PartyRoster::allUsersChanged);
        if (change == QLatin1String("mic")) {
            users[5]->setAudioMuted(true);
            emit vm->corvaneClient()->didRemoteUserMicStatusUpdated(meeting, users[5], true);
        } else if (change == QLatin1String("camera")) {
            users[5]->setVideoMuted(true);
            emit vm->corvaneClient()->didRemoteUserVideoStatusUpdated(meeting, users[5], true);
        } else {
            users[5]->setDisplayName(QStringLiteral("Renamed"));
            emit vm->corvaneClient()->didMeetingDataRefreshed(meeting, CVMeetingRefreshReason::participantUpdated);
        }
        QCOMPARE(spies.changed.count(), 1);
        QCOMPARE(spies.changed.first().at(0).toModelIndex().row(), 5);
        QCOMPARE(spies.changed.first().at(1).toModelIndex().row(), 5);
        QCOMPARE(spies.changed.first().at(2).value<QList<int>>(), roles);
        QCOMPARE(spies.reset.count() + spies.inserted.count() + spies.removed.count() + spies.layout.count(), 0);
        QCOMPARE(listChanged.count(), 1); // the state model still hears of every assignment
    }

    void joinLeaveAndLoudestAreRowOperations()
    {
        auto vm = m_fixture.makeViewModel();
        ParticipantModel *model = vm->roster()->participants();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<CVMeetingUserRef> users = party(3);
        emit vm->corvaneClient()->didLocalUserJoinedMeeting(meetingWith(users), users.first());
        QVERIFY(model->index(0, 0).data(ParticipantModel::IsLocalRole).toBool());
        QVERIFY(!model->index(1, 0).data(ParticipantModel::IsLocalRole).toBool());

        ModelSignals spies(model);
        const CVMeetingUserRef newcomer = makeUser(QStringLiteral("new"), QStringLiteral("Newcomer"));
        users << newcomer;
        emit vm->corvaneClient()->didRemoteUserJoinedMeeting(meetingWith(users), newcomer);
        QCOMPARE(spies.inserted.count(), 1);
        QCOMPARE(spies.inserted.first().at(1).toInt(), 3);

        const CVMeetingUserRef leaver = users.takeAt(1);
        emit vm->corvaneClient()->didRemoteUserLeftMeeting(meetingWith(users), leaver, CVUserLeftReason::leaveMeeting);
        QCOMPARE(spies.removed.count(), 1);
        QCOMPARE(spies.removed.first().at(1).toInt(), 1);
        QCOMPARE(rowIds(*model), (QStringList{"u0", "u2", "new"}));

        users[2]->setLoudest(true);
        emit vm->corvaneClient()->didLoudestSpeakerUpdated(meetingWith(users), users[2]);
        users[2]->setLoudest(false);
        users[1]->setLoudest(true);
        emit vm->corvaneClient()->didLoudestSpeakerUpdated(meetingWith(users), users[1]);
        QCOMPARE(spies.changed.count(), 3); // on, then off on one row and on on another
        for (const QList<QVariant> &signal : std::as_const(spies.changed))
            QCOMPARE(signal.at(2).value<QList<int>>(), QList<int>{ParticipantModel::LoudestRole});
        QVERIFY(model->index(1, 0).data(ParticipantModel::LoudestRole).toBool());
        QCOMPARE(spies.reset.count(), 0);
        QCOMPARE(vm->allUsers(), users);

        emit vm->corvaneClient()->didLocalUserLeftMeeting(meetingWith(users), CVUserLeftReason::leaveMeeting);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(spies.reset.count(), 0);
    }

    void oddListsStillGiveConsistentRows()
    {
        ParticipantModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<CVMeetingUserRef> users = party(3);
        model.setParticipants({users[0], CVMeetingUserRef(), users[1], users[0]});
        QCOMPARE(rowIds(model), (QStringList{"u0", "u1"}));
        QCOMPARE(model.participants().size(), 4); // the list is kept as assigned

        ModelSignals spies(&model);
        model.setParticipants({users[1], users[2], users[0]}); // the two that stay swapped places
        QCOMPARE(spies.reset.count(), 1);
        QCOMPARE(rowIds(model), (QStringList{"u1", "u2", "u0"}));

        model.setParticipants({users[1], users[2], users[0]});
        QCOMPARE(spies.changed.count() + spies.inserted.count() + spies.removed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestParticipantModel)
#include "tst_participant_model.moc"
