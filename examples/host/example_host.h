#pragma once

#include "example_back_end.h"

#include "session/party_enums.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What this host does for the party: its back end signs the create-party tokens; its sharing sheet,
// login and analytics would live here too. This example has none of those, so it says what it would do.
namespace wp {
class KTWatchPartyViewModel;
class ProgrammeSound;
}
class ExamplePlayer;

class ExampleHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by main().")
    Q_PROPERTY(double playerVolume READ playerVolume WRITE setPlayerVolume NOTIFY playerVolumeChanged)
    /// The host's own line about the party: the last join error, else empty.
    Q_PROPERTY(QString partyStatus READ partyStatus NOTIFY partyStatusChanged)

public:
    /// `userName` is the host's logged-in user, for whom the back end signs.
    ExampleHost(wp::KTWatchPartyViewModel *viewModel, ExampleBackEnd backEnd, QString userName,
                QObject *parent = nullptr);

    double playerVolume() const { return m_playerVolume; }
    void setPlayerVolume(double level);
    QString partyStatus() const { return m_partyStatus; }
    /// The player's sound goes to the party while the party takes it (and to the speakers otherwise,
    /// which this example does not have); it plays while `player` plays.
    void playSoundOf(ExamplePlayer *player);

    // The module's requests, wired to the root view's signals.
    /// The back end's token answers it (createWatchParty); without a back end the empty token fails the party.
    Q_INVOKABLE void fetchToken();
    Q_INVOKABLE void share(const QString &meetingID, const QString &meetingPIN, const QString &userName);
    Q_INVOKABLE void showLogin();
    Q_INVOKABLE void track(const QVariantMap &event);

signals:
    void playerVolumeChanged();
    void partyStatusChanged();
    /// A create or join failed; the panel shows why, and so does partyStatus.
    void partyFailed();

private:
    void joinErrorChanged();
    void playSound();

    QPointer<wp::KTWatchPartyViewModel> m_viewModel;
    ExampleBackEnd m_backEnd;
    QString m_userName;
    double m_playerVolume = 1.0;
    QString m_partyStatus;
    wp::PartyJoinError m_joinError = wp::PartyJoinError::noError;
    QPointer<ExamplePlayer> m_player;
    QTimer m_soundTimer;
    QElapsedTimer m_soundClock;
    qint64 m_soundFrame = 0;
};

// One log line of this host.
void say(const QString &text);
