#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstPromise GstPromise;
typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GstMessage GstMessage;
typedef struct _GstStructure GstStructure;
typedef struct _GError GError;

namespace wp {

struct FrameProbe;
class PartyMediaKeys;
class PartySound;
class VideoFrameSource;

/// One WebRTC peer connection, made with GStreamer's `webrtcbin` on GLib's main context (which Qt's
/// event loop runs on Linux). Three kinds, one per use the meeting has for the media server:
/// - `publisher`: sends the camera (VP8) and the microphone (Opus, with the audio-level header
///   extension so the server can tell who talks); offers. `localPreview()` shows what is sent and
///   `localAudioLevel()` reports the microphone's loudness, muted or not.
/// - `subscriber`: receives one participant's picture into `receivedVideo()` and their sound through
///   a volume into the audio output; answers the server's offer.
/// - `data`: one data channel the server offers; `sendText()` and `textReceived()`.
///
/// Everything this object emits arrives on its own thread, queued. Signalling is up to the owner:
/// it passes `localDescription()` and `localCandidate()` on and feeds the server's answers back.
class WebRtcPeer : public QObject
{
    Q_OBJECT

public:
    /// The three uses, as described above.
    enum class Kind { publisher, subscriber, data };

    /// The camera's pictures a second when nothing asks for fewer.
    static constexpr int kMaxFramesPerSecond = 15;

    /// What a peer is built with; each field names the kinds that use it.
    struct Options {
        /// Bind ICE to this local address only (empty: `localAddresses`). UPnP and ICE over TCP are off.
        QString iceAddress;
        /// Without `iceAddress`: the local addresses ICE gathers candidates on, as the machine has them
        /// when the peer is made (empty: every address the ICE agent finds itself).
        QStringList localAddresses;
        /// TURN relays ("turn:host:port?transport=tcp|udp") with their credentials, for a network that
        /// lets no UDP through to the media server. ICE prefers a direct path whenever one works.
        struct Relay {
            /// The relay's address, its user name and its password.
            ///@{
            QString url;
            QString username;
            QString credential;
            ///@}
        };
        /// The relays, tried in order after a direct path.
        QList<Relay> relays;
        /// Publisher: the capture device ("/dev/videoN"), or empty for a synthetic picture with `name` on it.
        QString cameraDevice;
        /// Publisher: the name on the synthetic picture.
        QString name;
        /// Publisher without `cameraDevice`: pictures of SyntheticCamera::kFrameSize to send instead of the
        /// synthetic camera's (a harness that draws what it needs); it must outlive the peer.
        VideoFrameSource *pictures = nullptr;
        /// Publisher: a GStreamer source description for the microphone; empty for silence. Unused with `sound`.
        QString microphone;
        /// Subscriber: the sound output element ("autoaudiosink" when empty). Unused with `sound`.
        QString audioOutput;
        /// The party's sound: a publisher sends its cleaned microphone, a subscriber's voice joins its
        /// mix. Without it, each peer has a microphone or an output of its own.
        std::shared_ptr<PartySound> sound;
        /// Publisher: pictures sent a second (at most `kMaxFramesPerSecond`; out of range: the most).
        int framesPerSecond = kMaxFramesPerSecond;
        /// Publisher: the synchronisation sources to send under (0: chosen at random). A connection that
        /// replaces another keeps the old ones: the server may still know the stream by them.
        ///@{
        quint32 videoSsrc = 0;
        quint32 audioSsrc = 0;
        ///@}
        /// An encrypted party's frame keys (null: unencrypted). A publisher seals every encoded frame
        /// before its payloader and never sends one clear; a subscriber opens `mediaSender`'s after
        /// the depayloader and drops what it cannot open.
        std::shared_ptr<PartyMediaKeys> mediaKeys;
        /// Subscriber: the participant whose media it receives.
        QString mediaSender;
    };

    /// Encrypted frames so far: sealed (publisher), opened and refused (subscriber).
    struct FrameCounts {
        qint64 sealed = 0;      ///< sent, sealed
        qint64 openedVideo = 0; ///< received pictures opened
        qint64 openedAudio = 0; ///< received sound frames opened
        qint64 refused = 0;     ///< received frames that could not be opened, dropped
    };

    /// Initialises GStreamer once per process; false (with `error`) when an element the peers need is missing.
    static bool initialise(QString *error = nullptr);

    /// Builds the pipeline of `kind`; isValid() says whether it could.
    WebRtcPeer(Kind kind, Options options, QObject *parent = nullptr);
    ~WebRtcPeer() override;

    /// Makes the peers a meeting client uses; the default makes these, a harness makes stand-ins.
    using Factory = std::function<WebRtcPeer *(Kind kind, Options options, QObject *parent)>;

    /// What this peer is for.
    Kind kind() const { return m_kind; }
    /// What it was built with.
    const Options &options() const { return m_options; }
    /// Whether the pipeline could be built; otherwise `failed()` has said why, once control returned.
    bool isValid() const { return m_pipeline != nullptr; }

    /// Publisher: starts and creates the offer (`localDescription("offer", …)` follows).
    virtual void start();
    /// The remote side's description: an answer for a publisher, an offer otherwise (the answer follows).
    virtual void setRemoteDescription(const QString &type, const QString &sdp);
    /// A candidate of the remote side for media line `mLineIndex`.
    virtual void addRemoteCandidate(int mLineIndex, const QString &candidate);

    /// Publisher: stop or resume sending sound or picture. Muted, the microphone's sound is replaced by
    /// silence (which costs a few bytes a second); without the camera, the picture's encoder is held
    /// and nothing is sent.
    ///@{
    virtual void setAudioSending(bool sending);
    virtual void setVideoSending(bool sending);
    ///@}
    /// Subscriber: 0…1, applied to the received sound.
    virtual void setPlaybackVolume(double volume);
    /// Data: sends a text message; false while the channel is not open.
    virtual bool sendText(const QString &text);

    /// Publisher: the synchronisation sources it sends under, video and sound (0 before it has sent).
    virtual QPair<quint32, quint32> sendingSsrcs() const;
    /// Publisher and subscriber: how long the server has sent no RTCP report on this connection (it
    /// sends several a second while the media's path works); zero until the first arrives.
    virtual std::chrono::milliseconds reportSilence() const;
    /// Publisher: the bitrate its video encoder aims at now (bits a second; 0 for other kinds).
    int videoBitrate() const;
    /// The encrypted frames it handled (all zero in an unencrypted party).
    virtual FrameCounts frameCounts() const;
    /// The local address of the path ICE chose, read each time the connection comes up; empty until
    /// then, or when it cannot be told.
    virtual QString usedLocalAddress() const { return m_usedAddress; }

    /// The publisher's camera as it is sent (localPreview()) and the subscriber's received picture
    /// (receivedVideo()); each null for the other kinds.
    ///@{
    VideoFrameSource *localPreview() const { return m_preview.get(); }
    VideoFrameSource *receivedVideo() const { return m_received.get(); }
    ///@}

signals:
    /// The local offer or answer; a publisher's or subscriber's failure to make one comes as `failed()`.
    void localDescription(const QString &type, const QString &sdp);
    /// A local candidate; an empty one says gathering is complete.
    void localCandidate(int mLineIndex, const QString &candidate);
    /// The connection came up or went down (ICE connected, or failed, disconnected or closed).
    void connectedChanged(bool connected);
    /// Data: the channel is open, sendText() works.
    void dataChannelOpened();
    /// Data: a text message arrived.
    void textReceived(const QString &text);
    /// Publisher, about ten times a second: the microphone's peak level, 0…100.
    void localAudioLevel(int level);
    /// The peer cannot go on: its pipeline, a description (made, or taken: the local one, the server's
    /// offer or answer), or the data channel (it failed or closed) failed. Logged already; the owner sets
    /// the connection up again where it matters.
    void failed(const QString &why);

protected:
    /// A peer without media, for stand-ins that emit this class's signals themselves.
    struct WithoutMedia {};
    /// Builds no pipeline: isValid() is false, and the stand-in emits the signals.
    WebRtcPeer(Kind kind, Options options, WithoutMedia, QObject *parent = nullptr);

private:
    /// What the running pipeline keeps (webrtc_peer_pipeline.h).
    struct Running;
    /// The pipeline, in named steps.
    bool build();
    QString launchDescription() const;
    bool makePipeline(const QString &description);
    void repairLoss();
    void wirePublisher();
    void restrictIce();
    void addRelays();
    void watchWebRtc();
    void watchBus();
    /// The failure logged and reported (`failed()`), on the peer's thread.
    void fail(const QString &why);

    // One function per signal of webrtcbin, its data channel and the bus, on the thread that emits it.
    void onNegotiationNeeded();
    void onIceCandidate(int mLineIndex, const char *candidate);
    void onIceGatheringState();
    void onIceConnectionState();
    /// A received stream: its media linked to where it plays (webrtcbin's "pad-added").
    void onIncomingStream(GstPad *pad);
    void onIncomingDataChannel(GstWebRTCDataChannel *channel);
    void onBusMessage(GstMessage *message);
    void onLevel(const GstStructure *structure);
    void onChannelOpen();
    void onChannelMessage(const char *text);
    void onChannelError(const GError *error);
    void onChannelClose();
    // The answers to webrtcbin's promises; a promise without a reply, or with an error, is a failure.
    void onOfferCreated(GstPromise *promise);
    void onAnswerCreated(GstPromise *promise);
    void onRemoteOfferSet(GstPromise *promise);
    void onRemoteAnswerSet(GstPromise *promise);
    void onLocalDescriptionSet(GstPromise *promise);
    /// Why `promise` came to nothing (no reply, or its error); nothing when it was answered.
    static std::optional<QString> promiseFailure(GstPromise *promise);
    /// Takes `promise`; its failure, if any, reported as `what` failing.
    void failLater(const QString &what, GstPromise *promise);
    /// Publisher and subscriber: the server's reports are heard (`reportSilence()`); a publisher's
    /// receiver reports and the server's bandwidth estimate steer its video encoder (`VideoRateControl`).
    void listenToReports();
    void readReports(GstBuffer *buffer);
    /// Subscriber: the report about the received video goes first in what it sends the server.
    void orderReports(GstBuffer *buffer);
    /// Subscriber, at its end: one line on the received video's losses and repairs.
    void logReception() const;
    /// The jitter buffer of the received stream `ssrc` (a new reference), or null.
    GstElement *jitterBufferFor(quint32 ssrc) const;
    /// An encrypted party's frames: sealed before the payloaders, opened after a depayloader (a
    /// FrameProbe on each, which counts into this peer).
    friend struct FrameProbe;
    void sealSentFrames();
    void openReceivedFrames(GstElement *depayloader, bool video);
    /// On the peer's thread: one more frame refused, counted in a log line.
    void frameRefused(const QString &why);
    /// Data: the channel, the server's or our own, becomes this peer's (takes the reference).
    void adoptChannel(GstWebRTCDataChannel *channel);
    void createAnswer();
    void describeLocally(GstPromise *promise, const char *type);
    void candidateFound(int mLineIndex, const QString &candidate);
    /// Reads which local address the chosen path uses (`usedLocalAddress()`), once it is connected.
    void findUsedAddress();

    Kind m_kind;
    Options m_options;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    GstWebRTCDataChannel *m_channel = nullptr;
    std::unique_ptr<VideoFrameSource> m_preview;
    std::unique_ptr<VideoFrameSource> m_received;
    std::unique_ptr<Running> m_running;
    double m_volume = 1.0;
    bool m_connected = false;
    bool m_described = false; ///< the local description went out; candidates follow it
    QString m_usedAddress;
    QList<QPair<int, QString>> m_heldCandidates;
};

} // namespace wp
