#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class DemoHost;

namespace wp {
class KTWatchPartyViewModel;
}

/// The demo without a window, as one person of a party (--auto-party): presses start once the party
/// service is there (a new party, or the invitation opened with --join), shares the invitation of a
/// party it started, sends one chat message (--say) once it sees someone else's pictures, and says
/// what it sees as log lines ("LOGS ::: Demo ::: …"): the party joined, each participant's pictures
/// (once `kPicturesSeen` have come), each chat message from someone else, a failed join.
class DemoScript : public QObject
{
    Q_OBJECT

public:
    /// Pictures of a participant that count as seeing them.
    static constexpr int kPicturesSeen = 10;

    DemoScript(wp::KTWatchPartyViewModel *viewModel, DemoHost *host, QString message, QObject *parent = nullptr);

signals:
    /// The party could not be started or joined.
    void failed();

private:
    void screenChanged();
    void rosterChanged();
    void pictureShown(const QString &participantId);
    void chatChanged();

    QPointer<wp::KTWatchPartyViewModel> m_viewModel;
    QPointer<DemoHost> m_host;
    QString m_message;
    bool m_pressed = false;
    bool m_joined = false;
    bool m_sent = false;
    QHash<QString, int> m_pictures;    ///< pictures shown so far, by participant id
    QHash<QString, QString> m_names;   ///< display names, by participant id
    QSet<QObject *> m_watched;         ///< participants and picture sources already followed
    QSet<QString> m_messagesSaid;      ///< chat messages already said, by id
};
