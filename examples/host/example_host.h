#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What this host does for the party: its back end, its sharing sheet, its login and its analytics
// would live here. This example has none of them, so it says what it would do.
namespace wp {
class ProgrammeSound;
}

class ExampleHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by main().")
    Q_PROPERTY(double playerVolume READ playerVolume WRITE setPlayerVolume NOTIFY playerVolumeChanged)

public:
    using QObject::QObject;

    double playerVolume() const { return m_playerVolume; }
    void setPlayerVolume(double level);
    /// The player's sound goes to `programme` while the party takes it (and to the speakers otherwise,
    /// which this example does not have).
    void playSoundThrough(wp::ProgrammeSound *programme);

    // A host's back end signs the token and the host answers with createWatchParty(token).
    Q_INVOKABLE void fetchToken();
    Q_INVOKABLE void share(const QString &meetingID, const QString &meetingPIN, const QString &userName);
    Q_INVOKABLE void showLogin();
    Q_INVOKABLE void track(const QVariantMap &event);

signals:
    void playerVolumeChanged();

private:
    void playSound();

    double m_playerVolume = 1.0;
    QPointer<wp::ProgrammeSound> m_programme;
    QTimer m_soundTimer;
    QElapsedTimer m_soundClock;
    qint64 m_soundFrame = 0;
};

// One log line of this host.
void say(const QString &text);
