#pragma once

#include "meeting/janus/party_sound.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace wp::test {

/// The room around one participant, inside the process: what its speakers play comes back into its
/// microphone after a delay and at a gain, with pink noise; what the participant says is added to the
/// microphone too, and so is sound that plays in the room without passing the party's speakers (a
/// programme that the host plays itself). Every 10 ms piece the speakers play is logged with what was
/// said meanwhile, so that a test or benchmark can tell what was heard from what was spoken.
///
/// Made with `makeSound()` as a meeting client's sound (JanusMeetingClient::Backends::sound); the
/// speakers run on the pipeline clock, like a real output, and pace the microphone.
class SimulatedRoom
{
public:
    static constexpr int kRate = 48'000;

    struct Settings {
        std::chrono::milliseconds echoDelay{23};
        double echoGain = 0.4;
        /// The room's noise in the microphone, dB of full scale (RMS); below −120: none.
        double noiseDbfs = -50.0;
    };
    /// One piece the speakers played.
    struct Piece {
        qint64 steadyNs = 0;   ///< when it played (the steady clock, nanoseconds)
        double heard = 0;      ///< the speakers' level, RMS of full scale
        double said = 0;       ///< what the participant said meanwhile, RMS of full scale
        double direct = 0;     ///< the sound that played beside the speakers, RMS of full scale
        int peak = 0;          ///< the speakers' loudest sample
        int peakAt = 0;        ///< where in the piece it played (samples at kRate from its start)
    };

    /// The clock of Piece::steadyNs.
    static qint64 steadyNs();

    explicit SimulatedRoom(const QString &name);
    SimulatedRoom(const QString &name, Settings settings);
    ~SimulatedRoom();
    SimulatedRoom(const SimulatedRoom &) = delete;
    SimulatedRoom &operator=(const SimulatedRoom &) = delete;

    /// The sound of a participant in this room: `options`' output and microphone are the room's.
    std::shared_ptr<PartySound> makeSound(PartySound::Options options);
    /// How many sounds this room has made.
    int soundsMade() const;

    /// `samples` (mono, kRate) said into the microphone from now on, after what is still being said.
    void say(const QList<qint16> &samples);
    /// The same, and `started` is called (on the speakers' streaming thread, with the room's state
    /// unlocked) as its first sample enters the microphone, with that instant on the steady clock.
    void say(const QList<qint16> &samples, std::function<void(qint64 steadyNs)> started);
    /// Whether something said has not been fully said yet.
    bool isSaying() const;
    /// Sound beside the speakers: asked for `frames` mono samples at kRate for each piece.
    void playBeside(std::function<QList<qint16>(int frames)> source);

    /// What the speakers played so far, oldest first.
    QList<Piece> pieces() const;
    void clearPieces();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QString m_name;
};

/// `text` spoken by the speech synthesiser, mono at SimulatedRoom::kRate, at about `dbfs` RMS while
/// speaking; empty when it is not installed.
QList<qint16> synthesisedSpeech(const QString &text, double dbfs = -20.0, const QString &voice = QStringLiteral("en"));
/// A click (a 2 ms burst at full scale) followed by silence, `length` long.
QList<qint16> click(std::chrono::milliseconds length);
/// RMS of full scale in dB; −120 for silence.
double decibels(double rms);

// Measuring what the speakers played: energies are squared RMS of full scale, summed over pieces.
/// The energy of `pieces` pieces at `rms`.
double energy(double rms, int pieces = 1);
/// An energy in dB; −120 for none.
double decibelsOfEnergy(double value);
/// The room's level while nobody spoke, from `fromNs` to `toNs`: an energy per piece.
double floorOf(const QList<SimulatedRoom::Piece> &heard, qint64 fromNs, qint64 toNs);
/// What the speakers played beyond the room's `floor` from `fromNs` to `toNs`: only what was sent to them.
double energyAbove(const QList<SimulatedRoom::Piece> &heard, qint64 fromNs, qint64 toNs, double floor);
/// What the participant said from `fromNs` to `toNs`.
double energySaid(const QList<SimulatedRoom::Piece> &pieces, qint64 fromNs, qint64 toNs);

} // namespace wp::test
