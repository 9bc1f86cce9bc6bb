// A peer's RTCP: the reports it sends put the video's block first, the server's reports about the
// link steer the video bitrate, and lost video is asked for again.
#include "webrtc_peer_pipeline.h"

#include "rtcp_report_order.h"

#include "platform/log.h"

#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>

namespace wp {

namespace {

// One line on what the last report sent about each received stream counted lost (the server reads
// the count unsigned: below zero reads there as millions lost).
void logReportedLoss(GObject *rtpSession, guint video)
{
    if (!rtpSession)
        return;
    QStringList counts;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS // the session lists its sources in a value array still
    GValueArray *sources = nullptr;
    g_object_get(rtpSession, "sources", &sources, nullptr);
    for (guint i = 0; sources && i < sources->n_values; ++i) {
        GstStructure *stats = nullptr;
        g_object_get(g_value_get_object(g_value_array_get_nth(sources, i)), "stats", &stats, nullptr);
        if (!stats)
            continue;
        gboolean internal = TRUE, reported = FALSE;
        guint ssrc = 0;
        gint lost = 0, clockRate = 0;
        gst_structure_get_boolean(stats, "internal", &internal);
        gst_structure_get_boolean(stats, "sent-rb", &reported);
        gst_structure_get_uint(stats, "ssrc", &ssrc);
        gst_structure_get_int(stats, "sent-rb-packetslost", &lost);
        gst_structure_get_int(stats, "clock-rate", &clockRate);
        gst_structure_free(stats);
        if (internal || !reported)
            continue;
        const QString stream = ssrc == video          ? QStringLiteral("video")
                               : clockRate == 48'000 ? QStringLiteral("sound")
                                                     : QStringLiteral("stream %1").arg(ssrc);
        counts.append(QStringLiteral("%1 %2 lost").arg(stream).arg(lost));
    }
    if (sources)
        g_value_array_free(sources);
    G_GNUC_END_IGNORE_DEPRECATIONS
    counts.sort();
    logLine(kWebRtcArea, QStringLiteral("Reports sent: ") + (counts.isEmpty() ? QStringLiteral("none") : counts.join(QStringLiteral(", "))));
}

// The local address of the chosen candidate pair in webrtcbin's statistics: the pair names its local
// candidate, whose entry holds the address. Empty when no pair is chosen.
QString selectedLocalAddress(const GstStructure *stats)
{
    struct Search {
        const GstStructure *stats;
        QString address;
    } search{stats, {}};
    gst_structure_foreach(
        stats,
        [](GQuark, const GValue *value, gpointer data) -> gboolean {
            auto *search = static_cast<Search *>(data);
            if (!GST_VALUE_HOLDS_STRUCTURE(value))
                return TRUE;
            const GstStructure *entry = gst_value_get_structure(value);
            gint type = 0;
            if (!gst_structure_get_enum(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type)
                || type != GST_WEBRTC_STATS_CANDIDATE_PAIR)
                return TRUE;
            const gchar *localId = gst_structure_get_string(entry, "local-candidate-id");
            const GValue *local = localId ? gst_structure_get_value(search->stats, localId) : nullptr;
            if (!local || !GST_VALUE_HOLDS_STRUCTURE(local))
                return TRUE;
            search->address = QString::fromUtf8(gst_structure_get_string(gst_value_get_structure(local), "address"));
            return search->address.isEmpty();
        },
        &search);
    return search.address;
}

} // namespace

void WebRtcPeer::findUsedAddress()
{
    if (!m_webrtc)
        return;
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer data) {
            // webrtcbin's thread, or the peer's own as its pipeline stops (then nothing is replied).
            auto *self = static_cast<WebRtcPeer *>(data);
            const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
            const QString address = replied ? selectedLocalAddress(gst_promise_get_reply(promise)) : QString();
            gst_promise_unref(promise);
            if (!address.isEmpty())
                post(self, [self, address] { self->m_usedAddress = address; });
        },
        this, nullptr);
    g_signal_emit_by_name(m_webrtc, "get-stats", nullptr, promise);
}

GstElement *WebRtcPeer::jitterBufferFor(quint32 ssrc) const
{
    // The jitter buffers live inside webrtcbin's RTP bin, one per received stream, named by the stream
    // they pass on.
    GstElement *found = nullptr;
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(m_pipeline));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GstElement *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        GstPad *pad = factory && g_str_equal(GST_OBJECT_NAME(factory), "rtpjitterbuffer")
                          ? gst_element_get_static_pad(element, "src")
                          : nullptr;
        GstCaps *caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
        guint passed = 0;
        if (caps && gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &passed) && passed == ssrc)
            found = GST_ELEMENT(gst_object_ref(element));
        if (caps)
            gst_caps_unref(caps);
        if (pad)
            gst_object_unref(pad);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

void WebRtcPeer::logReception() const
{
    // What the received video's jitter buffer counted: how much was lost on the way, and how much of
    // that the server sent again in time.
    const guint video = m_running->receivedVideoSsrc.load();
    GstElement *buffer = m_kind == Kind::subscriber && video != 0 ? jitterBufferFor(video) : nullptr;
    if (!buffer)
        return;
    GstStructure *stats = nullptr;
    g_object_get(buffer, "stats", &stats, nullptr);
    gst_object_unref(buffer);
    if (!stats)
        return;
    guint64 pushed = 0, lost = 0, repaired = 0;
    gst_structure_get_uint64(stats, "num-pushed", &pushed);
    gst_structure_get_uint64(stats, "num-lost", &lost);
    gst_structure_get_uint64(stats, "rtx-success-count", &repaired);
    gst_structure_free(stats);
    logLine(kWebRtcArea, QStringLiteral("Video received: %1 packets, %2 lost, %3 sent again").arg(pushed).arg(lost).arg(repaired));
    logReportedLoss(m_running->rtpSession, video);
}

// webrtcbin's "on-new-transceiver": a transceiver whose kind is known asks for lost video only.
static void onNewTransceiver(GstElement *, GstWebRTCRTPTransceiver *transceiver, gpointer)
{
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    g_object_set(transceiver, "do-nack", gboolean(kind == GST_WEBRTC_KIND_VIDEO), nullptr);
}

void WebRtcPeer::repairLoss()
{
    // Lost video packets are asked for again (NACK) and sent again (RTX), both ways; sound is not: Opus
    // repairs itself (FEC), and the server, offered RTX for it, asks for sound and then drops what is
    // sent again ("Unknown SSRC"). A subscriber's transceivers come with the server's offer, their kind
    // known. A publisher's exist already, of a kind webrtcbin learns only as it offers: the media
    // linked to each of its pads tells.
    g_signal_connect(m_webrtc, "on-new-transceiver", G_CALLBACK(onNewTransceiver), nullptr);
    GstIterator *pads = gst_element_iterate_sink_pads(m_webrtc);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        GstPad *pad = GST_PAD(g_value_get_object(&item));
        GstWebRTCRTPTransceiver *transceiver = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver"))
            g_object_get(pad, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            GstCaps *caps = gst_pad_peer_query_caps(pad, nullptr);
            const bool video = caps && !gst_caps_is_empty(caps)
                               && g_strcmp0(gst_structure_get_string(gst_caps_get_structure(caps, 0), "media"), "video") == 0;
            g_object_set(transceiver, "do-nack", gboolean(video), nullptr);
            if (caps)
                gst_caps_unref(caps);
            gst_object_unref(transceiver);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
}

QPair<quint32, quint32> WebRtcPeer::sendingSsrcs() const
{
    auto ssrcOf = [this](const char *name) {
        guint ssrc = 0;
        GstElement *pay = m_pipeline ? gst_bin_get_by_name(GST_BIN(m_pipeline), name) : nullptr;
        if (!pay)
            return ssrc;
        GstStructure *stats = nullptr;
        g_object_get(pay, "stats", &stats, nullptr);
        if (stats) {
            gst_structure_get_uint(stats, "ssrc", &ssrc);
            gst_structure_free(stats);
        }
        gst_object_unref(pay);
        return ssrc;
    };
    return {ssrcOf("videopay"), ssrcOf("audiopay")};
}

std::chrono::milliseconds WebRtcPeer::reportSilence() const
{
    const qint64 last = m_running->lastReportNs.load();
    if (last == 0)
        return std::chrono::milliseconds(0);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - std::chrono::nanoseconds(last));
}

void WebRtcPeer::listenToReports()
{
    // The RTP session exists once webrtcbin has linked the media to it.
    GstElement *rtpbin = m_webrtc ? gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin") : nullptr;
    if (!rtpbin)
        return;
    GObject *session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
    gst_object_unref(rtpbin);
    if (!session)
        return;
    m_running->findRtpSession.stop();
    m_running->rtpSession = session;
    // Reports once a second rather than every five: the server measures the round trip from them, and
    // sends a subscriber's lost video again only once it knows that round trip.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(session), "rtcp-min-interval"))
        g_object_set(session, "rtcp-min-interval", guint64(GST_SECOND), nullptr);
    g_signal_connect(session, "on-receiving-rtcp", G_CALLBACK(+[](GObject *, GstBuffer *buffer, gpointer data) {
                         static_cast<WebRtcPeer *>(data)->readReports(buffer);
                     }),
                     this);
    if (m_kind == Kind::subscriber)
        g_signal_connect(session, "on-sending-rtcp", G_CALLBACK(+[](GObject *, GstBuffer *buffer, gboolean, gpointer data) {
                             static_cast<WebRtcPeer *>(data)->orderReports(buffer);
                             return FALSE;
                         }),
                         this);
}

void WebRtcPeer::orderReports(GstBuffer *buffer)
{
    // The RTCP thread. The sound and the video share one session, so one report speaks of both; the
    // server takes a report, and the NACKs behind it, to be about the stream of its first block (a NACK
    // behind a report without blocks it drops), and retransmits video only once it has a round trip
    // for the video. So every report leads with the video's block: its own, or the last one sent.
    const guint video = m_running->receivedVideoSsrc.load();
    GstMapInfo map;
    if (video == 0 || !gst_buffer_is_writable(buffer) || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    QByteArray compound(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    QByteArray last;
    {
        std::lock_guard lock(m_running->reportMutex);
        if (QByteArray block = reportBlockAbout(compound, video); !block.isEmpty())
            m_running->videoReport = block;
        last = m_running->videoReport;
    }
    if (last.isEmpty() || !leadWithReportBlock(compound, last))
        return;
    gsize offset = 0, maxsize = 0;
    gst_buffer_get_sizes(buffer, &offset, &maxsize);
    if (gsize(compound.size()) > maxsize - offset)
        return;
    gst_buffer_set_size(buffer, gssize(compound.size()));
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return;
    memcpy(map.data, compound.constData(), size_t(compound.size()));
    gst_buffer_unmap(buffer, &map);
}

void WebRtcPeer::readReports(GstBuffer *buffer)
{
    // The RTCP thread: the server is heard; what it says about the video sent to it goes to the controller.
    m_running->lastReportNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    if (m_kind != Kind::publisher)
        return;
    guint videoSsrc = m_running->videoSsrc.load();
    if (GstStructure *stats = nullptr; videoSsrc == 0 && m_running->videoPay) { // asked once it is known
        g_object_get(m_running->videoPay, "stats", &stats, nullptr);
        if (stats) {
            gst_structure_get_uint(stats, "ssrc", &videoSsrc);
            gst_structure_free(stats);
            m_running->videoSsrc = videoSsrc;
        }
    }
    std::optional<double> loss;
    std::optional<qint64> estimate;
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp))
        return;
    GstRTCPPacket packet;
    for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more; more = gst_rtcp_packet_move_to_next(&packet)) {
        const GstRTCPType type = gst_rtcp_packet_get_type(&packet);
        if (type == GST_RTCP_TYPE_RR || type == GST_RTCP_TYPE_SR) {
            for (guint i = 0; i < gst_rtcp_packet_get_rb_count(&packet); ++i) {
                guint32 ssrc = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
                guint8 fraction = 0;
                gint32 lost = 0;
                gst_rtcp_packet_get_rb(&packet, i, &ssrc, &fraction, &lost, &highest, &jitter, &lsr, &dlsr);
                if (ssrc == videoSsrc && videoSsrc != 0)
                    loss = fraction / 256.0;
            }
        } else if (type == GST_RTCP_TYPE_PSFB && gst_rtcp_packet_fb_get_type(&packet) == GST_RTCP_PSFB_TYPE_AFB) {
            const guint8 *fci = gst_rtcp_packet_fb_get_fci(&packet);
            const guint words = gst_rtcp_packet_fb_get_fci_length(&packet);
            if (fci)
                estimate = VideoRateControl::rembBitrate(QByteArray(reinterpret_cast<const char *>(fci), int(words) * 4));
        }
    }
    gst_rtcp_buffer_unmap(&rtcp);
    if (!loss && !estimate)
        return;
    post(this, [this, loss, estimate] {
        const int before = m_running->rate.bitrate();
        if (estimate)
            m_running->rate.setServerEstimate(int(std::min<qint64>(*estimate, std::numeric_limits<int>::max())));
        if (loss)
            m_running->rate.reportLoss(*loss, std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch()));
        const int now = m_running->rate.bitrate();
        if (now == before || !m_running->videoEncoder)
            return;
        g_object_set(m_running->videoEncoder, "target-bitrate", now, nullptr);
        if (std::abs(now - before) * 10 >= before) // a tenth or more: worth a line
            logLine(kWebRtcArea, QStringLiteral("Video bitrate %1 kbit/s (loss %2 %, server's estimate %3)")
                               .arg(now / 1000)
                               .arg(loss ? QString::number(*loss * 100, 'f', 1) : QStringLiteral("-"))
                               .arg(estimate ? QString::number(*estimate / 1000) + QStringLiteral(" kbit/s") : QStringLiteral("-")));
    });
}

int WebRtcPeer::videoBitrate() const
{
    return m_kind == Kind::publisher && m_running ? m_running->rate.bitrate() : 0;
}

} // namespace wp
