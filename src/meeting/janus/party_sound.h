#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstPad GstPad;

namespace wp {

/// A participant's sound for one party: one output that plays every received voice and the host's
/// programme, mixed, and one microphone, cleaned of what that output plays.
///
/// The output is a mixer whose last step before the speakers is the echo canceller's reference (an echo
/// probe); the microphone runs through the canceller (with noise suppression, gain control and voice
/// detection) and hands what it keeps to whoever publishes it (`MicrophoneTap`). Both start together,
/// before anything is published: a canceller needs its probe in place when it starts, and a probe that
/// runs long before its canceller reads hands it a backlog that it takes for the echo's delay. Made
/// once per party, so that connections which come and go (subscriptions, a new publishing connection)
/// change nothing of the sound.
///
/// Built and used on the main thread; voices and the microphone tap are fed and read on streaming
/// threads.
class PartySound : public QObject
{
    Q_OBJECT
    struct State;

public:
    /// What the sound is built from.
    struct Options {
        /// The sound output, a GStreamer sink description ("autoaudiosink" when empty). One for the
        /// whole mix: a stand-in for tests replaces all of it.
        QString output;
        /// The microphone, a GStreamer source description; empty for silence.
        QString microphone;
        /// The microphone's cleaning steps, each on by default.
        ///@{
        bool echoCancellation = true;
        bool noiseSuppression = true;
        bool gainControl = true;
        ///@}
    };

    /// The format of a voice handed to the mix, which is the mix's own.
    static constexpr const char *kVoiceCaps =
        "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2,channel-mask=(bitmask)0x3";

    /// One input of the mix: a remote participant's decoded voice (`kVoiceCaps`), with its own
    /// volume. Removed from the mix when the last reference goes.
    class Voice
    {
    public:
        ~Voice();
        /// Any thread: the next piece of this voice (the buffer is taken).
        void push(GstBuffer *buffer);

    private:
        friend class PartySound;
        Voice() = default;
        GstElement *m_pipeline = nullptr; ///< the bin that holds the mixer
        GstElement *m_source = nullptr;
        GstPad *m_mixerPad = nullptr;
        std::shared_ptr<State> m_state; ///< where the far end's voice is told
    };

    /// Builds and starts both pipelines; isValid() says whether they run.
    explicit PartySound(Options options, QObject *parent = nullptr);
    ~PartySound() override;

    /// Whether both pipelines run; otherwise `failed()` has said why, once control returned.
    bool isValid() const { return m_output != nullptr && m_microphone != nullptr; }
    /// What the sound was built from.
    const Options &options() const { return m_options; }

    /// A new input of the mix (null when the output does not run).
    std::shared_ptr<Voice> addVoice();
    /// Where the microphone's cleaned sound (S16LE, 48 kHz, mono) goes as it comes: `receive` runs on a
    /// streaming thread with a buffer it must take. One receiver at a time, the latest wins; an empty
    /// one drops the sound.
    void setMicrophoneReceiver(std::function<void(GstBuffer *)> receive);

    /// Any thread: the host's programme as it plays (interleaved S16 at `sampleRate`, 1 or 2
    /// channels), mixed into the output and so cancelled from the microphone. False when it cannot be
    /// played (no output, an unusable format).
    bool writeProgramme(const QByteArray &pcm, int sampleRate, int channels);

    /// An element of the output's or the microphone's description by its name (a new reference), or
    /// null: for a stand-in output or microphone that its maker feeds or reads.
    GstElement *element(const QString &name) const;

    /// How many party sounds this process has made (each party makes one).
    static int madeCount();

    /// Microphone levels (0…100, `level` is the cleaned microphone's peak) above this count as the
    /// local user speaking while a friend speaks: what the canceller leaves of the friend's voice
    /// stays below it, the user's own speech reaches far above.
    static constexpr int kSpeechOverFriendLevel = 50;
    /// The level that counts as the local user's speech (0 for none): only while the voice detector
    /// hears a voice, and only above `kSpeechOverFriendLevel` while a friend speaks.
    static int heardSpeechLevel(int level, bool voiceDetected, bool friendSpeaking);
    /// Whether a friend's voice plays from the output now (or has just played, so that its echo may
    /// still be in the room): known at once, long before the server reports who talks.
    bool friendVoicePlaying() const;

signals:
    /// The canceller's voice detector: whether the microphone hears a voice now (after cancellation).
    void voiceActivity(bool voice);
    /// A pipeline could not be built or stopped with an error; emitted once control returned.
    void failed(const QString &why);

private:
    bool buildOutput();
    bool buildMicrophone();
    void watch(GstElement *pipeline);
    void limitOutputBuffer(GstElement *element);

    Options m_options;
    QString m_probeName;
    GstElement *m_output = nullptr;
    GstElement *m_mixer = nullptr;
    GstElement *m_microphone = nullptr;
    std::shared_ptr<State> m_state;
};

} // namespace wp
