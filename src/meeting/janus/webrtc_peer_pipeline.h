#pragma once

// What the parts of WebRtcPeer share inside the networked client: the GStreamer objects a peer keeps
// beside its pipeline, and how a streaming thread hands work to the peer's thread.

#include "webrtc_peer.h"

#include "party_sound.h"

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
#include <memory>
#include <mutex>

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
};

} // namespace wp
