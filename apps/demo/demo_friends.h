#pragma once

#include "media/playback_sync.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace wp {
class KTWatchPartyViewModel;
}

/// Friends for windowed runs: whenever the user's own party goes live, three friends drop in with their
/// cameras on, take turns talking, and answer what the user does: a chat message gets a reply, a reaction
/// gets one back. Each friend's player follows the party's playback messages, as a friend's host would.
class DemoFriends : public QObject
{
    Q_OBJECT
    /// Where each friend's player is, one line for the window ("Grace ▶ 0:42 · Alan ❚❚ 0:40"); empty
    /// while no friend's player has heard from the party.
    Q_PROPERTY(QString playersText READ playersText NOTIFY playersChanged)

public:
    explicit DemoFriends(wp::KTWatchPartyViewModel *viewModel, QObject *parent = nullptr);

private:
    void partyStateChanged();
    void chatChanged();
    void reactionChanged();
    void nextSpeaker();
    void playbackReceived(const QString &roomId, const QString &toId, const QString &fromId,
                          const wp::PartyPlaybackMessage &message);

public:
    /// Where the friend `id`'s player is (wall clock), once the party told it.
    std::optional<wp::PlayerState> friendPlayer(const QString &id) const
    {
        const auto it = m_players.constFind(id);
        return it == m_players.constEnd() ? std::nullopt : std::optional<wp::PlayerState>(*it);
    }

    QString playersText() const;

signals:
    void playersChanged();

private:
    QPointer<wp::KTWatchPartyViewModel> m_viewModel;
    QHash<QString, QString> m_names; ///< first names of the friends, by participant id
    QString m_room;
    QStringList m_friends;
    int m_speaker = 0;
    int m_repliesGiven = 0;
    qsizetype m_answeredMessages = 0;
    QTimer m_talk;
    QHash<QString, wp::PlayerState> m_players;
};
