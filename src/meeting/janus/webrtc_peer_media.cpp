// A peer's media: the received pictures handed to their frame source, the received sound's volume,
// and what a publisher sends.
#include "webrtc_peer_pipeline.h"

#include "meeting/video_frame_source.h"

#include "platform/log.h"

#include <gst/app/gstappsink.h>
#include <gst/webrtc/webrtc.h>

#include <QImage>

namespace wp {

namespace {

// How long the received sound waits for a packet that is missing: one packet of 20 ms behind it, whose
// forward error correction rebuilds the lost one, plus the jitter of a home link. The video waits for
// retransmissions as long as the peer's latency.
constexpr int kReceivedSoundLatencyMs = 60;

// Copies a raw BGRx sample into the next picture of `target` (reusing the picture it replaces).
GstFlowReturn storeSample(GstAppSink *sink, gpointer data)
{
    auto *target = static_cast<VideoFrameSource *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    GstCaps *caps = gst_sample_get_caps(sample);
    GstStructure *structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    if (structure && gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height)
        && width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const qsizetype stride = qsizetype(width) * 4;
            if (map.size >= gsize(stride * height)) {
                QImage frame = target->swapFrame(QImage());
                if (frame.width() != width || frame.height() != height || frame.format() != QImage::Format_RGB32
                    || !frame.isDetached())
                    frame = QImage(width, height, QImage::Format_RGB32);
                for (int y = 0; y < height; ++y)
                    memcpy(frame.scanLine(y), map.data + stride * y, size_t(stride));
                target->swapFrame(std::move(frame));
            }
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}


// A received voice's next sample, into the party's mix (`data` is its PartySound::Voice).
GstFlowReturn pushVoiceSample(GstAppSink *sink, gpointer data)
{
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    // The sample let go first, so that the voice takes the only reference and restamps in place.
    GstBuffer *buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    static_cast<PartySound::Voice *>(data)->push(buffer);
    return GST_FLOW_OK;
}

} // namespace

void attachFrameSink(GstElement *appsink, VideoFrameSource *target)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = storeSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, target, nullptr);
}

void WebRtcPeer::setAudioSending(bool sending)
{
    // Muted, silence goes out (a few bytes a second with discontinuous transmission), never the
    // microphone: the stream stays known to the server, which a connection that replaces another needs.
    if (m_running->audioMute)
        g_object_set(m_running->audioMute, "mute", sending ? FALSE : TRUE, nullptr);
}

void WebRtcPeer::setVideoSending(bool sending)
{
    if (m_running->videoValve)
        g_object_set(m_running->videoValve, "drop", sending ? FALSE : TRUE, nullptr);
    if (!sending && m_preview)
        m_preview->clear();
}

void WebRtcPeer::setPlaybackVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    std::lock_guard lock(m_running->volumesMutex);
    for (GstElement *element : std::as_const(m_running->volumes))
        g_object_set(element, "volume", m_volume, nullptr);
}

void WebRtcPeer::onIncomingStream(GstPad *pad)
{
    // A streaming thread. Received media gets its own decoding branch.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || m_kind != Kind::subscriber)
        return;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(structure, "media"));
    guint ssrc = 0;
    const bool known = gst_structure_get_uint(structure, "ssrc", &ssrc);
    gst_caps_unref(caps);
    if (known && media == QLatin1String("video")) {
        m_running->receivedVideoSsrc = ssrc;
        // Lost video is asked for again. webrtcbin 1.22 gives each new jitter buffer the NACK setting of
        // the bundle's last stream, whichever its own is: with the sound's off, the video's would be too.
        if (GstElement *buffer = jitterBufferFor(ssrc)) {
            g_object_set(buffer, "do-retransmission", TRUE, nullptr);
            gst_object_unref(buffer);
        }
    } else if (known && media == QLatin1String("audio")) {
        // The server sends sound again on no NACK (Opus repairs itself with FEC); a NACK for sound would
        // only stand beside the video's in reports the server reads as about the video. Without a
        // retransmission to wait for, a lost packet holds the voice up only until the next one can
        // stand in for it, not for the video's wait.
        if (GstElement *buffer = jitterBufferFor(ssrc)) {
            g_object_set(buffer, "do-retransmission", FALSE, "latency", guint(kReceivedSoundLatencyMs), nullptr);
            gst_object_unref(buffer);
        }
    }
    QString description;
    if (media == QLatin1String("video")) {
        // A picture that cannot be decoded asks the sender for a key frame at once (PLI), rather than
        // waiting for the next periodic one.
        description = QStringLiteral("queue ! rtpvp8depay name=depay request-keyframe=true ! vp8dec "
                                     "! videoconvert ! video/x-raw,format=BGRx "
                                     "! appsink name=frames sync=false max-buffers=1 drop=true");
    } else if (media == QLatin1String("audio") && m_running->voice) {
        // Into the party's mix, at the mix's format, as soon as the jitter buffer lets it go.
        description = QStringLiteral("queue ! rtpopusdepay name=depay ! opusdec plc=true use-inband-fec=true ! audioconvert ! audioresample "
                                     "! volume name=volume ! audioconvert ! %1 ! appsink name=voice sync=false")
                          .arg(QLatin1String(PartySound::kVoiceCaps));
    } else if (media == QLatin1String("audio")) {
        const QString output = m_options.audioOutput.isEmpty() ? QStringLiteral("autoaudiosink") : m_options.audioOutput;
        description = QStringLiteral("queue ! rtpopusdepay name=depay ! opusdec plc=true use-inband-fec=true ! audioconvert ! audioresample ! volume name=volume ! ")
                      + output;
    } else {
        return;
    }
    GError *error = nullptr;
    GstElement *branch = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!branch || error) {
        const QString why = QString::fromUtf8(error ? error->message : "?");
        g_clear_error(&error);
        post(this, [why] { logLine(kWebRtcArea, QStringLiteral("Cannot play received media: ") + why); });
        return;
    }
    if (GstElement *depayloader = m_options.mediaKeys ? gst_bin_get_by_name(GST_BIN(branch), "depay") : nullptr) {
        openReceivedFrames(depayloader, media == QLatin1String("video"));
        gst_object_unref(depayloader);
    }
    if (GstElement *sink = gst_bin_get_by_name(GST_BIN(branch), "frames")) {
        attachFrameSink(sink, m_received.get());
        gst_object_unref(sink);
    }
    if (GstElement *sink = gst_bin_get_by_name(GST_BIN(branch), "voice")) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = pushVoiceSample;
        // The voice outlives the branch: the peer lets it go only after its pipeline has stopped.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m_running->voice.get(), nullptr);
        gst_object_unref(sink);
    }
    if (GstElement *volume = gst_bin_get_by_name(GST_BIN(branch), "volume")) {
        std::lock_guard lock(m_running->volumesMutex);
        g_object_set(volume, "volume", m_volume, nullptr);
        m_running->volumes.append(volume);
        gst_object_unref(volume); // the pipeline keeps it alive
    }
    gst_bin_add(GST_BIN(m_pipeline), branch);
    gst_element_sync_state_with_parent(branch);
    GstPad *sinkPad = gst_element_get_static_pad(branch, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
        post(this, [] { logLine(kWebRtcArea, QStringLiteral("Received media could not be linked")); });
    gst_object_unref(sinkPad);
}

} // namespace wp
