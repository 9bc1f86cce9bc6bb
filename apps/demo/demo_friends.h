#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace wp {
class KTWatchPartyViewModel;
}

/// Friends for windowed runs: whenever the user's own party goes live, three friends drop in with their
/// cameras on, take turns talking, and answer what the user does: a chat message gets a reply, a reaction
/// gets one back.
class DemoFriends : public QObject
{
    Q_OBJECT

public:
    explicit DemoFriends(wp::KTWatchPartyViewModel *viewModel, QObject *parent = nullptr);

private:
    void partyStateChanged();
    void chatChanged();
    void reactionChanged();
    void nextSpeaker();

    QPointer<wp::KTWatchPartyViewModel> m_viewModel;
    QString m_room;
    QStringList m_friends;
    int m_speaker = 0;
    int m_repliesGiven = 0;
    qsizetype m_answeredMessages = 0;
    QTimer m_talk;
};
