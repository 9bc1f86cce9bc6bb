#pragma once

// What the parts of WebRtcPeer share inside the networked client: the GStreamer objects a peer keeps
// beside its pipeline, and how a streaming thread hands work to the peer's thread.

#include "webrtc_peer.h"

#include "party_sound.h"

#include "meeting/e2ee/media_frames.h"
#include "platform/log.h"

#include "meeting/synthetic_camera.h"
#include "video_rate_control.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace wp {

/// The area of the peers' log lines.
inline const QString kWebRtcArea = QStringLiteral("WebRTC");

class VideoFrameSource;

/// Hands every raw BGRx sample of `appsink` to `target` as its next picture.
void attachFrameSink(GstElement *appsink, VideoFrameSource *target);

/// Runs `f` on `peer`'s thread, later, from any thread.
template<typename F>
void post(WebRtcPeer *peer, F &&f)
{
    QMetaObject::invokeMethod(peer, std::forward<F>(f), Qt::QueuedConnection);
}

/// One payloader's or depayloader's frames under an encrypted party's keys: what its pad probe is
/// given, on the stream's thread.
struct FrameProbe {
    WebRtcPeer *peer = nullptr;
    MediaKind kind = MediaKind::video;
    /// A received stream's: its sender's keys.
    std::optional<MediaFrameOpener> opener;

    /// Replace `*buffer` by the frame to pass on; false: drop it (it is then still `*buffer`).
    ///@{
    bool seal(GstBuffer **buffer);
    bool open(GstBuffer **buffer);
    ///@}
};

/// What a running pipeline is made of and keeps between its signals: the elements the peer reaches
/// into after building, its voice in the party's mix, and the video rate's state.
struct WebRtcPeer::Running {
    // The synthetic camera of a publisher without a capture device, and the source it feeds.
    std::unique_ptr<SyntheticCamera> camera;
    GstElement *cameraInput = nullptr;
    GstElement *audioMute = nullptr;
    GstElement *videoValve = nullptr;
    /// A subscriber's voice in the party's mix.
    std::shared_ptr<PartySound::Voice> voice;
    std::mutex volumesMutex;
    QList<GstElement *> volumes;
    // A publisher's video bitrate, following the server's reports about the link.
    GstElement *videoEncoder = nullptr;
    GstElement *videoPay = nullptr;
    GObject *rtpSession = nullptr; ///< listened to once it exists
    QTimer findRtpSession;
    VideoRateControl rate;
    /// When the server last sent a report (steady clock, nanoseconds; 0: not yet).
    std::atomic<qint64> lastReportNs{0};
    std::atomic<guint> videoSsrc{0}; ///< the video's synchronisation source, once the payloader has one
    std::atomic<guint> receivedVideoSsrc{0}; ///< a subscriber's: the video it receives, once it arrives
    std::mutex reportMutex;
    QByteArray videoReport; ///< a subscriber's last report block about its video, as it went out
    /// An encrypted party's probes (added from streaming threads as streams arrive) and their counts.
    std::mutex frameProbesMutex;
    std::list<FrameProbe> frameProbes; ///< a list: each stays where its probe points
    std::atomic<qint64> sealedFrames{0};
    std::atomic<qint64> openedVideoFrames{0};
    std::atomic<qint64> openedAudioFrames{0};
    std::atomic<qint64> refusedFrames{0};
    /// The refused frames' line, on the peer's thread.
    std::optional<RepeatedLine> refusedLine;
};

} // namespace wp
