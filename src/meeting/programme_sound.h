#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>

namespace wp {

/// Where the host's programme sound goes while a party runs. The host's player writes what it would
/// play (after its own volume) here, as it plays it; while `isTaken()`, the party plays it through its
/// one sound output, mixed with the friends' voices, so that the echo canceller removes the programme
/// from the microphone as it removes the voices. While not taken, `write()` returns false and the host
/// plays the sound itself as before (no party, or a meeting client without sound).
///
/// The host writes from any thread, in pieces of 10 to 50 ms, at the pace of playback; a host that
/// writes far ahead of playback loses the oldest of what it wrote.
class ProgrammeSound : public QObject
{
    Q_OBJECT
    /// The party plays the programme's sound now: the host's player writes it here instead of playing it.
    Q_PROPERTY(bool isTaken READ isTaken NOTIFY isTakenChanged)

public:
    /// Plays one piece; false when it cannot.
    using Player = std::function<bool(const QByteArray &pcm, int sampleRate, int channels)>;

    /// Not taken until a meeting client sets a player.
    explicit ProgrammeSound(QObject *parent = nullptr) : QObject(parent) {}

    /// Whether the party plays the programme's sound now.
    bool isTaken() const { return m_taken.load(); }
    /// Any thread: interleaved signed 16-bit samples in the machine's byte order at `sampleRate`
    /// (8 to 192 kHz), `channels` 1 or 2. True when the party plays them; false when the host must.
    bool write(const QByteArray &pcm, int sampleRate, int channels);

    /// The meeting client's: who plays the programme from now on (empty: nobody, the host does).
    void setPlayer(Player player);

signals:
    /// On the thread that owns this object.
    void isTakenChanged();

private:
    std::mutex m_mutex;
    Player m_player;
    std::atomic<bool> m_taken{false};
};

} // namespace wp
