#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The host's player stand-in: one programme that plays from a position at a rate, or stands paused.
// What the user does with its buttons is reported to the party; what the party asks
// (onRequiredToFollowParty) it does, and reports too, as any player reports where it is.
class ExamplePlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by main().")
    Q_PROPERTY(bool playing READ isPlaying NOTIFY stateChanged)
    /// "m:ss" of where the player is, refreshed a few times a second.
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeTextChanged)
    /// Where the player is within the programme's loop, 0 to 1 (for the progress bar).
    Q_PROPERTY(double progress READ progress NOTIFY timeTextChanged)

public:
    static constexpr qint64 kProgrammeMs = 60'000;
    /// Receives the player's state: programme, position in milliseconds, playing, rate.
    using Reporter = std::function<void(const QString &programmeId, qint64 positionMs, bool isPlaying, double rate)>;

    explicit ExamplePlayer(Reporter report, QObject *parent = nullptr);

    QString programmeId() const { return m_programmeId; }
    bool isPlaying() const { return m_playing; }
    double rate() const { return m_rate; }
    /// Where the player is at `nowMs` (milliseconds since 1970).
    qint64 positionAt(qint64 nowMs) const;
    QString timeText() const;
    double progress() const;

    /// The user's buttons.
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void skip(int seconds);
    /// A request of the party ("kt_wp_party_player_sync_request"'s user info): "programmeId",
    /// "positionMs" at "atMs", "isPlaying", "rate", "jump".
    Q_INVOKABLE void follow(const QVariantMap &request);

signals:
    void stateChanged();
    void timeTextChanged();

private:
    void moveTo(qint64 positionMs, bool playing, double rate, qint64 nowMs);
    void report();

    Reporter m_report;
    QString m_programmeId = QStringLiteral("example-programme");
    qint64 m_baseMs = 0;   ///< the position at m_baseAtMs
    qint64 m_baseAtMs = 0; ///< milliseconds since 1970
    bool m_playing = true;
    double m_rate = 1.0;
    QTimer m_tick;
};
