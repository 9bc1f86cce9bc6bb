// An encrypted party's frames: each encoded frame sealed on its way into the payloader, each received
// frame opened on its way out of the depayloader, so that the media server forwards only ciphertext
// and no decoder is ever handed any.
#include "webrtc_peer_pipeline.h"

namespace wp {

namespace {

QString failureName(std::optional<SFrameReceiver::Failure> failure)
{
    switch (failure.value_or(SFrameReceiver::Failure::malformed)) {
    case SFrameReceiver::Failure::unknownKey:
        return QStringLiteral("no key for it");
    case SFrameReceiver::Failure::badTag:
        return QStringLiteral("its tag does not match");
    case SFrameReceiver::Failure::replay:
        return QStringLiteral("a replay");
    case SFrameReceiver::Failure::malformed:
        break;
    }
    return QStringLiteral("malformed");
}

// `out` takes `in`'s timestamps, flags and metas, and replaces it.
void replaceBuffer(GstBuffer **buffer, const QByteArray &bytes)
{
    GstBuffer *out = gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
    gst_buffer_copy_into(out, *buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META),
                         0, -1);
    gst_buffer_unref(*buffer);
    *buffer = out;
}

// The payloaders' sink pads: a frame that cannot be sealed is dropped, never sent clear.
GstPadProbeReturn onFrameToSend(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *probe = static_cast<FrameProbe *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!probe->seal(&buffer))
        return GST_PAD_PROBE_DROP;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// A depayloader's source pad: a frame that cannot be opened is dropped, never decoded.
GstPadProbeReturn onReceivedFrame(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *probe = static_cast<FrameProbe *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!probe->open(&buffer))
        return GST_PAD_PROBE_DROP;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

WebRtcPeer::FrameCounts WebRtcPeer::frameCounts() const
{
    return {m_running->sealedFrames, m_running->openedVideoFrames, m_running->openedAudioFrames, m_running->refusedFrames};
}

void WebRtcPeer::sealSentFrames()
{
    for (const auto &[name, kind] : {std::pair{"videopay", MediaKind::video}, std::pair{"audiopay", MediaKind::audio}}) {
        GstElement *pay = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
        GstPad *sink = gst_element_get_static_pad(pay, "sink");
        FrameProbe *probe = nullptr;
        {
            std::lock_guard lock(m_running->frameProbesMutex);
            probe = &m_running->frameProbes.emplace_back(FrameProbe{this, kind, std::nullopt});
        }
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, onFrameToSend, probe, nullptr);
        gst_object_unref(sink);
        gst_object_unref(pay);
    }
}

void WebRtcPeer::openReceivedFrames(GstElement *depayloader, bool video)
{
    const MediaKind kind = video ? MediaKind::video : MediaKind::audio;
    FrameProbe *probe = nullptr;
    {
        std::lock_guard lock(m_running->frameProbesMutex);
        probe = &m_running->frameProbes.emplace_back(FrameProbe{this, kind, m_options.mediaKeys->opener(m_options.mediaSender, kind)});
    }
    GstPad *source = gst_element_get_static_pad(depayloader, "src");
    gst_pad_add_probe(source, GST_PAD_PROBE_TYPE_BUFFER, onReceivedFrame, probe, nullptr);
    gst_object_unref(source);
}

bool FrameProbe::seal(GstBuffer **buffer)
{
    WebRtcPeer::Running &running = *peer->m_running;
    GstMapInfo map;
    if (!gst_buffer_map(*buffer, &map, GST_MAP_READ))
        return false;
    const std::optional<QByteArray> sealed =
        peer->m_options.mediaKeys->seal(kind, QByteArrayView(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
    gst_buffer_unmap(*buffer, &map);
    if (!sealed)
        return false;
    replaceBuffer(buffer, *sealed);
    ++running.sealedFrames;
    return true;
}

bool FrameProbe::open(GstBuffer **buffer)
{
    WebRtcPeer::Running &running = *peer->m_running;
    GstMapInfo map;
    if (!gst_buffer_map(*buffer, &map, GST_MAP_READ))
        return false;
    const std::optional<QByteArray> opened =
        opener->open(QByteArrayView(reinterpret_cast<const char *>(map.data), qsizetype(map.size)));
    gst_buffer_unmap(*buffer, &map);
    if (!opened) {
        ++running.refusedFrames;
        const QString why = QStringLiteral("%1, %2").arg(kind == MediaKind::video ? QStringLiteral("picture") : QStringLiteral("sound"),
                                                         failureName(opener->lastFailure()));
        WebRtcPeer *to = peer;
        post(to, [to, why] { to->frameRefused(why); });
        return false;
    }
    replaceBuffer(buffer, *opened);
    ++(kind == MediaKind::video ? running.openedVideoFrames : running.openedAudioFrames);
    return true;
}

void WebRtcPeer::frameRefused(const QString &why)
{
    if (!m_running->refusedLine)
        m_running->refusedLine.emplace(kWebRtcArea, QStringLiteral("A frame from %1 could not be decrypted").arg(m_options.mediaSender));
    m_running->refusedLine->log(why);
}

} // namespace wp
