#include "webrtc_peer_pipeline.h"

#include "meeting/synthetic_camera.h"
#include "video_rate_control.h"
#include "meeting/video_frame_source.h"

#include "platform/log.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QUrl>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <atomic>
#include <chrono>
#include <mutex>

namespace wp {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The audio-level header extension, in the array form (direction, address, attributes) that lets the
// payloader write it and the answer keep it.
// In-band forward error correction is asked for in the description (useinbandfec), so that a lost
// sound packet is rebuilt from the next.
constexpr const char *kAudioCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,useinbandfec=(string)1,"
    "extmap-1=(string)<\"\",\"urn:ietf:params:rtp-hdrext:ssrc-audio-level\",\"vad=on\">";
constexpr const char *kVideoCaps = "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";

QString escapedForLaunch(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    return out;
}

// Every received packet counts from the first. On probation, GStreamer 1.22 holds a new stream's first
// packet, counts it as received and yet starts the stream's sequence after it: every report then says
// one packet fewer lost than were, -1 on a clean link, which the server reads as 16777215. SRTP has
// authenticated each packet already, so probation guards nothing here.
void countFromTheFirstPacket(GstElement *element)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (factory && g_str_equal(GST_OBJECT_NAME(factory), "rtpsession"))
        g_object_set(element, "probation", 0u, nullptr);
}

void countEveryReceivedPacket(GstElement *webrtc)
{
    GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
    if (!rtpbin)
        return;
    // Each RTP session is made when its transport is, before any packet comes through it.
    g_signal_connect(rtpbin, "element-added", G_CALLBACK(+[](GstBin *, GstElement *element, gpointer) {
                         countFromTheFirstPacket(element);
                     }),
                     nullptr);
    GstIterator *children = gst_bin_iterate_elements(GST_BIN(rtpbin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        countFromTheFirstPacket(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    gst_object_unref(rtpbin);
}

// The server offers to take either end of the encryption's handshake. Answered "active", this side
// opens it as soon as its own ICE is connected, and its first packet can reach the server before the
// server's ICE is ready there, which drops it: the handshake then waits a second for its repeat, and
// about every other subscription showed its first picture a second late. Answered "passive", the
// server opens the handshake once its ICE is ready, as it does for the publisher's offer.
void leaveTheHandshakeToTheServer(GstSDPMessage *sdp)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, i));
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            if (!g_str_equal(gst_sdp_media_get_attribute(media, a)->key, "setup"))
                continue;
            GstSDPAttribute passive;
            gst_sdp_attribute_set(&passive, "setup", "passive");
            gst_sdp_media_replace_attribute(media, a, &passive); // takes the attribute's contents
        }
    }
}

} // namespace

bool WebRtcPeer::initialise(QString *error)
{
    static bool ready = false;
    static QString problem;
    static std::once_flag once;
    std::call_once(once, [] {
        GError *gerror = nullptr;
        if (!gst_init_check(nullptr, nullptr, &gerror)) {
            problem = QStringLiteral("GStreamer cannot start: ") + QString::fromUtf8(gerror ? gerror->message : "?");
            g_clear_error(&gerror);
            return;
        }
        for (const char *name : {"webrtcbin", "vp8enc", "vp8dec", "opusenc", "opusdec", "rtpvp8pay", "rtpvp8depay",
                                 "rtpopuspay", "rtpopusdepay", "appsink", "appsrc", "level", "valve", "volume",
                                 "audiotestsrc", "videoconvert", "nicesrc"}) {
            GstElementFactory *factory = gst_element_factory_find(name);
            if (!factory) {
                problem = QStringLiteral("GStreamer element \"%1\" is missing").arg(QLatin1String(name));
                return;
            }
            gst_object_unref(factory);
        }
        ready = true;
    });
    if (error)
        *error = problem;
    return ready;
}

WebRtcPeer::WebRtcPeer(Kind kind, Options options, QObject *parent)
    : QObject(parent), m_kind(kind), m_options(std::move(options)), m_running(std::make_unique<Running>())
{
    if (m_kind == Kind::publisher)
        m_preview = std::make_unique<VideoFrameSource>();
    else if (m_kind == Kind::subscriber)
        m_received = std::make_unique<VideoFrameSource>();
    QString why;
    if (!initialise(&why) || !build()) {
        if (why.isEmpty())
            why = QStringLiteral("the media pipeline could not be built");
        post(this, [this, why] { fail(why); });
    }
}

WebRtcPeer::WebRtcPeer(Kind kind, Options options, WithoutMedia, QObject *parent)
    : QObject(parent), m_kind(kind), m_options(std::move(options)), m_running(std::make_unique<Running>())
{
    if (m_kind == Kind::publisher)
        m_preview = std::make_unique<VideoFrameSource>();
    else if (m_kind == Kind::subscriber)
        m_received = std::make_unique<VideoFrameSource>();
}

WebRtcPeer::~WebRtcPeer()
{
    if (!m_pipeline)
        return;
    if (GstBus *bus = gst_element_get_bus(m_pipeline)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    logReception();
    g_signal_handlers_disconnect_by_data(m_webrtc, this);
    if (m_running->rtpSession) {
        g_signal_handlers_disconnect_by_data(m_running->rtpSession, this);
        g_object_unref(m_running->rtpSession);
    }
    if (m_channel) {
        g_signal_handlers_disconnect_by_data(m_channel, this);
        gst_object_unref(m_channel);
    }
    m_running->camera.reset(); // no more frames pushed into the pipeline
    if (m_options.pictures)
        disconnect(m_options.pictures, nullptr, this, nullptr);
    gst_element_set_state(m_pipeline, GST_STATE_NULL); // joins every streaming thread
    m_running->voice.reset(); // out of the mix, now that nothing feeds it
    gst_object_unref(m_webrtc);
    gst_object_unref(m_pipeline);
    if (m_running->cameraInput)
        gst_object_unref(m_running->cameraInput);
}

bool WebRtcPeer::build()
{
    if (!makePipeline(launchDescription()))
        return false;
    m_running->findRtpSession.setInterval(200);
    connect(&m_running->findRtpSession, &QTimer::timeout, this, &WebRtcPeer::listenToReports);
    countEveryReceivedPacket(m_webrtc);
    if (m_kind == Kind::subscriber && m_options.sound)
        m_running->voice = m_options.sound->addVoice();
    if (m_kind == Kind::publisher)
        wirePublisher();
    if (m_kind == Kind::publisher && m_options.mediaKeys)
        sealSentFrames();
    repairLoss(); // once a publisher's media says what it is
    restrictIce();
    watchWebRtc();
    watchBus();
    return true;
}

QString WebRtcPeer::launchDescription() const
{
    QString description = QStringLiteral("webrtcbin name=webrtc bundle-policy=max-bundle latency=200 ");
    if (m_kind == Kind::publisher) {
        const QString scaled = QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1")
                                   .arg(kWidth)
                                   .arg(kHeight)
                                   .arg(m_options.framesPerSecond >= 1 && m_options.framesPerSecond <= kMaxFramesPerSecond
                                            ? m_options.framesPerSecond
                                            : kMaxFramesPerSecond);
        QString video;
        if (!m_options.cameraDevice.isEmpty()) {
            video = QStringLiteral("v4l2src device=\"%1\" ! videoconvert ! videoscale ! videorate ! %2 ")
                        .arg(escapedForLaunch(m_options.cameraDevice), scaled);
        } else {
            // At most two pictures wait for the pipeline; older ones go first, so frames never pile up
            // while the media is not flowing.
            video = QStringLiteral("appsrc name=camera is-live=true do-timestamp=true format=time "
                                   "max-buffers=2 leaky-type=downstream "
                                   "caps=video/x-raw,format=BGRA,width=%1,height=%2,framerate=%3/1 "
                                   "! videoconvert ! videoscale ! videorate ! %4 ")
                        .arg(SyntheticCamera::kFrameSize.width())
                        .arg(SyntheticCamera::kFrameSize.height())
                        .arg(SyntheticCamera::kFramesPerSecond)
                        .arg(scaled);
        }
        description += video
                       + QStringLiteral("! tee name=videotee "
                                        "videotee. ! queue leaky=downstream max-size-buffers=2 ! videoconvert "
                                        "! video/x-raw,format=BGRx ! appsink name=preview sync=false max-buffers=1 drop=true "
                                        "videotee. ! queue ! valve name=videovalve drop=false drop-mode=forward-sticky-events "
                                        "! vp8enc name=videoencoder deadline=1 cpu-used=8 target-bitrate=%1 keyframe-max-dist=30 "
                                        "error-resilient=partitions end-usage=cbr undershoot=100 overshoot=15 "
                                        "buffer-size=1000 buffer-initial-size=500 buffer-optimal-size=600 "
                                        "max-intra-bitrate=300 dropframe-threshold=30 lag-in-frames=0 ! rtpvp8pay name=videopay pt=96 picture-id-mode=15-bit "
                                        "! capsfilter name=videocaps ! webrtc. ")
                             .arg(VideoRateControl::kStartBitrate);
        // The party's cleaned microphone arrives from its own pipeline; at most 60 ms of it wait.
        const QString microphone =
            m_options.sound ? QStringLiteral("appsrc name=microphone is-live=true format=time do-timestamp=true "
                                             "max-bytes=5760 leaky-type=downstream "
                                             "caps=audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1")
            : m_options.microphone.isEmpty() ? QStringLiteral("audiotestsrc is-live=true wave=silence")
                                             : m_options.microphone;
        description += microphone
                       + QStringLiteral(" ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 "
                                        "! level name=level interval=100000000 post-messages=true audio-level-meta=true "
                                        "! volume name=audiomute mute=false ! opusenc bitrate=32000 dtx=true inband-fec=true packet-loss-percentage=5 ! rtpopuspay name=audiopay pt=111 "
                                        "! capsfilter name=audiocaps ! webrtc. ");
    }
    return description;
}

bool WebRtcPeer::makePipeline(const QString &description)
{
    GError *error = nullptr;
    GstElement *parsed = gst_parse_launch_full(description.toUtf8().constData(), nullptr,
                                               GST_PARSE_FLAG_PLACE_IN_BIN, &error);
    if (!parsed || error) {
        logLine(kWebRtcArea, QStringLiteral("Pipeline not built: ") + QString::fromUtf8(error ? error->message : "?"));
        g_clear_error(&error);
        if (parsed)
            gst_object_unref(parsed);
        return false;
    }
    GstElement *pipeline = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline), parsed);
    m_webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "webrtc");
    if (!m_webrtc) {
        gst_object_unref(pipeline);
        return false;
    }
    m_pipeline = pipeline;
    return true;
}

// The camera, the microphone and the preview, and the encoder's rate.
void WebRtcPeer::wirePublisher()
{
    GstElement *audioCapsFilter = gst_bin_get_by_name(GST_BIN(m_pipeline), "audiocaps");
    GstCaps *audioCaps = gst_caps_from_string(kAudioCaps);
    if (!audioCaps)
        audioCaps = gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=111");
    g_object_set(audioCapsFilter, "caps", audioCaps, nullptr);
    gst_caps_unref(audioCaps);
    gst_object_unref(audioCapsFilter);
    GstElement *videoCapsFilter = gst_bin_get_by_name(GST_BIN(m_pipeline), "videocaps");
    GstCaps *videoCaps = gst_caps_from_string(kVideoCaps);
    g_object_set(videoCapsFilter, "caps", videoCaps, nullptr);
    gst_caps_unref(videoCaps);
    gst_object_unref(videoCapsFilter);

    GstElement *preview = gst_bin_get_by_name(GST_BIN(m_pipeline), "preview");
    attachFrameSink(preview, m_preview.get());
    gst_object_unref(preview);
    for (const auto &[name, ssrc] : {std::pair{"videopay", m_options.videoSsrc}, std::pair{"audiopay", m_options.audioSsrc}}) {
        if (ssrc == 0)
            continue;
        GstElement *pay = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
        g_object_set(pay, "ssrc", guint(ssrc), nullptr);
        gst_object_unref(pay);
    }
    m_running->videoEncoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "videoencoder");
    m_running->videoPay = gst_bin_get_by_name(GST_BIN(m_pipeline), "videopay");
    gst_object_unref(m_running->videoEncoder); // the pipeline keeps them alive
    gst_object_unref(m_running->videoPay);
    m_running->audioMute = gst_bin_get_by_name(GST_BIN(m_pipeline), "audiomute");
    m_running->videoValve = gst_bin_get_by_name(GST_BIN(m_pipeline), "videovalve");
    gst_object_unref(m_running->audioMute); // the pipeline keeps them alive
    gst_object_unref(m_running->videoValve);

    if (m_options.sound) {
        GstElement *input = gst_bin_get_by_name(GST_BIN(m_pipeline), "microphone");
        std::shared_ptr<GstElement> microphone(input, [](GstElement *element) { gst_object_unref(element); });
        // A publisher that replaces this one takes the microphone over; until then, a stale one only
        // pushes into a stopped source.
        m_options.sound->setMicrophoneReceiver([microphone](GstBuffer *buffer) {
            buffer = gst_buffer_make_writable(buffer);
            GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            gst_app_src_push_buffer(GST_APP_SRC(microphone.get()), buffer);
        });
    }
    if (m_options.cameraDevice.isEmpty()) {
        m_running->cameraInput = gst_bin_get_by_name(GST_BIN(m_pipeline), "camera");
        VideoFrameSource *pictures = m_options.pictures;
        if (!pictures) {
            m_running->camera = std::make_unique<SyntheticCamera>(m_options.name);
            pictures = m_running->camera->source();
        }
        GstElement *input = m_running->cameraInput;
        connect(pictures, &VideoFrameSource::frameChanged, this, [input, pictures] {
            const QImage frame = pictures->frame();
            if (frame.isNull() || frame.size() != SyntheticCamera::kFrameSize)
                return;
            const QImage bgra = frame.format() == QImage::Format_ARGB32_Premultiplied
                                    ? frame
                                    : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const gsize bytes = gsize(bgra.width()) * 4 * gsize(bgra.height());
            GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                for (int y = 0; y < bgra.height(); ++y)
                    memcpy(map.data + gsize(y) * bgra.width() * 4, bgra.constScanLine(y), size_t(bgra.width()) * 4);
                gst_buffer_unmap(buffer, &map);
            }
            gst_app_src_push_buffer(GST_APP_SRC(input), buffer); // takes the buffer
        });
    }
}

void WebRtcPeer::restrictIce()
{
    // ICE: on the local addresses given (one when the host names it), no UPnP, no TCP.
    GObject *ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject *agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                    g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        const QStringList addresses =
            m_options.iceAddress.isEmpty() ? m_options.localAddresses : QStringList{m_options.iceAddress};
        for (const QString &address : addresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
            if (!added)
                logLine(kWebRtcArea, QStringLiteral("ICE cannot use the address ") + address);
        }
        g_object_unref(ice);
    }
    addRelays();
}

void WebRtcPeer::addRelays()
{
    // webrtcbin takes a relay as turn://user:password@host:port?transport=…; the credentials are
    // percent-encoded in it and never logged.
    for (const Options::Relay &relay : std::as_const(m_options.relays)) {
        if (!relay.url.startsWith(QLatin1String("turn:")))
            continue;
        QString where = relay.url.mid(5);
        while (where.startsWith(QLatin1Char('/')))
            where.remove(0, 1);
        const QByteArray uri = "turn://" + QUrl::toPercentEncoding(relay.username) + ':'
            + QUrl::toPercentEncoding(relay.credential) + '@' + where.toUtf8();
        gboolean added = FALSE;
        g_signal_emit_by_name(m_webrtc, "add-turn-server", uri.constData(), &added);
        if (!added)
            logLine(kWebRtcArea, QStringLiteral("The relay %1 is not usable").arg(where));
    }
}

// What webrtcbin reports: one function for each of its signals, on the thread that emits it; what the
// owner hears is posted to the peer's thread. The trampolines only find the peer.
void WebRtcPeer::watchWebRtc()
{
    g_signal_connect(m_webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement *, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onNegotiationNeeded();
                     }),
                     this);
    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement *, guint mline, gchar *candidate, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onIceCandidate(int(mline), candidate);
                     }),
                     this);
    g_signal_connect(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(+[](GstElement *, GParamSpec *, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onIceGatheringState();
                     }),
                     this);
    g_signal_connect(m_webrtc, "notify::ice-connection-state", G_CALLBACK(+[](GstElement *, GParamSpec *, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onIceConnectionState();
                     }),
                     this);
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onIncomingStream(pad);
                     }),
                     this);
    g_signal_connect(m_webrtc, "on-data-channel", G_CALLBACK(+[](GstElement *, GstWebRTCDataChannel *channel, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onIncomingDataChannel(channel);
                     }),
                     this);
}

void WebRtcPeer::onNegotiationNeeded()
{
    if (m_kind != Kind::publisher)
        return;
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer self) { static_cast<WebRtcPeer *>(self)->onOfferCreated(promise); }, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
}

void WebRtcPeer::onIceCandidate(int mLineIndex, const char *candidate)
{
    const QString text = QString::fromUtf8(candidate);
    post(this, [this, mLineIndex, text] { candidateFound(mLineIndex, text); });
}

void WebRtcPeer::onIceGatheringState()
{
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        post(this, [this] { candidateFound(0, QString()); });
}

void WebRtcPeer::onIceConnectionState()
{
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(m_webrtc, "ice-connection-state", &state, nullptr);
    const bool connected = state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
    const bool lost = state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED || state == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED
                      || state == GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED;
    if (!connected && !lost)
        return;
    post(this, [this, connected] {
        if (m_connected == connected)
            return;
        m_connected = connected;
        if (connected)
            findUsedAddress();
        emit connectedChanged(connected);
    });
}

void WebRtcPeer::onIncomingDataChannel(GstWebRTCDataChannel *channel)
{
    gst_object_ref(channel);
    post(this, [this, channel] { adoptChannel(channel); });
}

void WebRtcPeer::watchBus()
{
    // Bus messages are read on the thread that posts them and passed on queued, whatever event loop
    // the application runs.
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(
        bus,
        +[](GstBus *, GstMessage *message, gpointer self) -> GstBusSyncReply {
            static_cast<WebRtcPeer *>(self)->onBusMessage(message);
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
}

void WebRtcPeer::onBusMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString why = QString::fromUtf8(error ? error->message : "?");
        g_clear_error(&error);
        post(this, [this, why] { fail(why); });
        break;
    }
    case GST_MESSAGE_LATENCY:
        // An element's latency changed: the pipeline works out the whole again, without which every
        // sent packet lacks a running time.
        post(this, [this] {
            if (m_pipeline)
                gst_bin_recalculate_latency(GST_BIN(m_pipeline));
        });
        break;
    case GST_MESSAGE_ELEMENT:
        if (const GstStructure *structure = gst_message_get_structure(message); structure && gst_structure_has_name(structure, "level"))
            onLevel(structure);
        break;
    default:
        break;
    }
}

void WebRtcPeer::onLevel(const GstStructure *structure)
{
    const GValue *peaks = gst_structure_get_value(structure, "peak");
    if (!peaks)
        return;
    double peak = -INFINITY;
    // One value per channel, in the (deprecated) value array the level element still posts.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (G_VALUE_TYPE(peaks) == g_value_array_get_type()) {
        auto *array = static_cast<GValueArray *>(g_value_get_boxed(peaks));
        if (array && array->n_values > 0 && G_VALUE_HOLDS_DOUBLE(g_value_array_get_nth(array, 0)))
            peak = g_value_get_double(g_value_array_get_nth(array, 0));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    // -50 dB and quieter is silence, 0 dB the loudest.
    const int level = std::isfinite(peak) ? std::clamp(int(std::lround((peak + 50.0) * 2.0)), 0, 100) : 0;
    post(this, [this, level] { emit localAudioLevel(level); });
}

void WebRtcPeer::fail(const QString &why)
{
    logLine(kWebRtcArea, QStringLiteral("The peer cannot go on: ") + why);
    emit failed(why);
}

void WebRtcPeer::start()
{
    if (m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        post(this, [this] { fail(QStringLiteral("the media pipeline cannot start")); });
    if (m_pipeline && m_kind != Kind::data && !m_running->rtpSession)
        m_running->findRtpSession.start();
}

void WebRtcPeer::setRemoteDescription(const QString &type, const QString &sdp)
{
    if (!m_pipeline)
        return;
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(text.constData()), guint(text.size()), message)
        != GST_SDP_OK) {
        gst_sdp_message_free(message);
        // Queued like every other signal: the caller may be in the middle of the server's answer.
        post(this, [this] { fail(QStringLiteral("the server's session description cannot be read")); });
        return;
    }
    const bool isOffer = type == QLatin1String("offer");
    GstWebRTCSessionDescription *description = gst_webrtc_session_description_new(
        isOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message); // takes the message
    if (isOffer && GST_STATE(m_pipeline) != GST_STATE_PLAYING)
        start();
    GstPromise *promise =
        isOffer ? gst_promise_new_with_change_func(
                      [](GstPromise *promise, gpointer self) { static_cast<WebRtcPeer *>(self)->onRemoteOfferSet(promise); }, this, nullptr)
                : gst_promise_new_with_change_func(
                      [](GstPromise *promise, gpointer self) { static_cast<WebRtcPeer *>(self)->onRemoteAnswerSet(promise); }, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
}

// webrtcbin's thread, for each of its promises: the reply, or why there is none (no reply, or an error).
std::optional<QString> WebRtcPeer::promiseFailure(GstPromise *promise)
{
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        return QStringLiteral("no reply");
    const GstStructure *reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field_typed(reply, "error", G_TYPE_ERROR)) {
        GError *error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        const QString why = QString::fromUtf8(error ? error->message : "?");
        g_clear_error(&error);
        return why;
    }
    return std::nullopt;
}

void WebRtcPeer::failLater(const QString &what, GstPromise *promise)
{
    const std::optional<QString> why = promiseFailure(promise);
    gst_promise_unref(promise);
    if (!why)
        return;
    const QString text = what + QStringLiteral(": ") + *why;
    post(this, [this, text] { fail(text); });
}

void WebRtcPeer::onRemoteOfferSet(GstPromise *promise)
{
    const std::optional<QString> why = promiseFailure(promise);
    gst_promise_unref(promise);
    if (why) {
        const QString text = QStringLiteral("the server's offer was not taken: ") + *why;
        post(this, [this, text] { fail(text); });
        return;
    }
    post(this, [this] { createAnswer(); });
}

void WebRtcPeer::onRemoteAnswerSet(GstPromise *promise)
{
    failLater(QStringLiteral("the server's answer was not taken"), promise);
}

void WebRtcPeer::onLocalDescriptionSet(GstPromise *promise)
{
    failLater(QStringLiteral("the local description was not taken"), promise);
}

void WebRtcPeer::createAnswer()
{
    if (m_kind == Kind::data && !m_channel) {
        // The server's side of the channel is passive: this side opens it.
        GstWebRTCDataChannel *channel = nullptr;
        g_signal_emit_by_name(m_webrtc, "create-data-channel", "JanusDataChannel", nullptr, &channel);
        if (channel)
            adoptChannel(channel);
        else
            post(this, [this] { fail(QStringLiteral("no data channel could be opened")); });
    }
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer self) { static_cast<WebRtcPeer *>(self)->onAnswerCreated(promise); }, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
}

void WebRtcPeer::onOfferCreated(GstPromise *promise)
{
    describeLocally(promise, "offer");
}

void WebRtcPeer::onAnswerCreated(GstPromise *promise)
{
    describeLocally(promise, "answer");
}

void WebRtcPeer::describeLocally(GstPromise *promise, const char *type)
{
    // webrtcbin's thread: the offer or answer it made becomes the local description, and goes out.
    const QString kind = QString::fromLatin1(type);
    GstWebRTCSessionDescription *description = nullptr;
    std::optional<QString> why = promiseFailure(promise);
    if (!why) {
        gst_structure_get(gst_promise_get_reply(promise), type, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        if (!description)
            why = QStringLiteral("an empty reply");
    }
    gst_promise_unref(promise);
    if (why) {
        const QString text = QStringLiteral("no %1 was made: %2").arg(kind, *why);
        post(this, [this, text] { fail(text); });
        return;
    }
    if (qstrcmp(type, "answer") == 0)
        leaveTheHandshakeToTheServer(description->sdp);
    GstPromise *set = gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer self) { static_cast<WebRtcPeer *>(self)->onLocalDescriptionSet(promise); }, this, nullptr);
    g_signal_emit_by_name(m_webrtc, "set-local-description", description, set);
    gchar *text = gst_sdp_message_as_text(description->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(description);
    post(this, [this, kind, sdp] {
        emit localDescription(kind, sdp);
        // The description first, then the candidates found meanwhile: a server may drop candidates
        // for a description it has not seen.
        m_described = true;
        for (const auto &[index, candidate] : std::exchange(m_heldCandidates, {}))
            emit localCandidate(index, candidate);
    });
}

void WebRtcPeer::candidateFound(int mLineIndex, const QString &candidate)
{
    if (m_described)
        emit localCandidate(mLineIndex, candidate);
    else
        m_heldCandidates.append({mLineIndex, candidate});
}

void WebRtcPeer::addRemoteCandidate(int mLineIndex, const QString &candidate)
{
    if (m_pipeline && !candidate.isEmpty())
        g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(std::max(0, mLineIndex)),
                              candidate.toUtf8().constData());
}

bool WebRtcPeer::sendText(const QString &text)
{
    if (!m_channel)
        return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(m_channel, "ready-state", &state, nullptr);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        return false;
    GError *error = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(m_channel, text.toUtf8().constData(), &error)) {
        // The owner hears of it from the result; a channel that takes nothing says so once in a while.
        static RepeatedLine notSent(kWebRtcArea, QStringLiteral("The data channel took nothing"));
        notSent.log(QString::fromUtf8(error ? error->message : "?"));
        g_clear_error(&error);
        return false;
    }
    return true;
}

void WebRtcPeer::adoptChannel(GstWebRTCDataChannel *channel)
{
    if (m_channel) {
        gst_object_unref(channel);
        return;
    }
    m_channel = channel;
    g_signal_connect(channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel *, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onChannelOpen();
                     }),
                     this);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(+[](GstWebRTCDataChannel *, gchar *text, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onChannelMessage(text);
                     }),
                     this);
    g_signal_connect(channel, "on-error", G_CALLBACK(+[](GstWebRTCDataChannel *, GError *error, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onChannelError(error);
                     }),
                     this);
    g_signal_connect(channel, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel *, gpointer self) {
                         static_cast<WebRtcPeer *>(self)->onChannelClose();
                     }),
                     this);
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        emit dataChannelOpened();
}

void WebRtcPeer::onChannelOpen()
{
    post(this, [this] { emit dataChannelOpened(); });
}

void WebRtcPeer::onChannelMessage(const char *text)
{
    const QString message = QString::fromUtf8(text);
    post(this, [this, message] { emit textReceived(message); });
}

void WebRtcPeer::onChannelError(const GError *error)
{
    const QString why = QStringLiteral("the data channel failed: ") + QString::fromUtf8(error ? error->message : "?");
    post(this, [this, why] { fail(why); });
}

void WebRtcPeer::onChannelClose()
{
    // Closed by the other side or the link: nothing more comes through it.
    post(this, [this] { fail(QStringLiteral("the data channel closed")); });
}

} // namespace wp
