#include "party_sound.h"

#include "residual_echo_gate.h"

#include "platform/log.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace wp {

namespace {

const QString kSoundArea = QStringLiteral("Sound");
std::atomic<int> g_made{0};

constexpr const char *kMicrophoneCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
// The mix, what the echo probe sees and the speakers play: stereo, so that the programme keeps its two
// channels; the canceller takes a reference with other channels than the microphone's. The voices
// arrive in it already (PartySound::kVoiceCaps).
constexpr const char *kMixCaps = PartySound::kVoiceCaps;
// The canceller's settings, from measurements in a simulated room (README, "Sound"): the high echo
// suppression leaves 5 to 8 dB less of a speaker's own voice than the moderate one; the gain control's
// compression at its 9 dB default lifts what the canceller left with the room's noise, 3 dB does not.
constexpr int kCompressionGainDb = 3;
// How long the mixer waits for a voice's next piece beyond the pieces' own length: the decoded
// voices arrive as the jitter buffers release them, a few milliseconds apart at worst.
constexpr guint64 kMixerWaitNs = 10 * GST_MSECOND;
// The speakers' own buffer (microseconds): 40 ms in 10 ms periods instead of the sinks' 200 ms, which
// would all be waited for before a voice is heard.
constexpr gint64 kOutputBufferUs = 40'000;
constexpr gint64 kOutputPeriodUs = 10'000;
// At most this much of a voice or of the programme waits for the mix (bytes of S16 at 48 kHz): more
// means its source runs ahead of the speakers, and the oldest goes.
constexpr guint64 kMaxWaitingVoiceBytes = 48'000 * 4 / 5; // 200 ms of two channels
constexpr guint64 kSourceMaxLatencyNs = 200 * GST_MSECOND;
constexpr int kMinProgrammeRate = 8'000;
constexpr int kMaxProgrammeRate = 192'000;

template<typename F>
void post(QObject *target, F &&f)
{
    QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::QueuedConnection);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// A buffer from another pipeline, without its times: the receiving source stamps it with its own
// pipeline's running time as it arrives.
GstBuffer *restamped(GstBuffer *buffer)
{
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    return buffer;
}

GstElement *liveSource(const char *caps, guint64 maxBytes)
{
    GstElement *source = gst_element_factory_make("appsrc", nullptr);
    if (!source)
        return nullptr;
    GstCaps *sourceCaps = caps ? gst_caps_from_string(caps) : nullptr;
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-bytes", maxBytes,
                 "block", FALSE, nullptr);
    if (sourceCaps) {
        g_object_set(source, "caps", sourceCaps, nullptr);
        gst_caps_unref(sourceCaps);
    }
    gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
    // What the source holds back at most, so that the mixer knows how long to wait for it: a live
    // source that says nothing reports a latency of at most 0, the mixer then cannot wait a bounded
    // time and waits for every input for ever, and one voice that stops would silence the party.
    g_object_set(source, "min-latency", gint64(0), "max-latency", gint64(kSourceMaxLatencyNs), nullptr);
    return source;
}

// A pipeline of `description` on the system clock, or null (logged as `what` not usable). Every party
// pipeline runs on the system clock, so that voices handed over from the connections' pipelines keep
// their pace against the speakers'.
GstElement *soundPipeline(const QString &description, const QString &what)
{
    GError *error = nullptr;
    GstElement *bin = gst_parse_launch_full(description.toUtf8().constData(), nullptr, GST_PARSE_FLAG_PLACE_IN_BIN, &error);
    if (!bin || error) {
        logLine(kSoundArea, QStringLiteral("%1 is not usable: %2").arg(what, QString::fromUtf8(error ? error->message : "?")));
        g_clear_error(&error);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    gst_bin_add(GST_BIN(pipeline), bin);
    return pipeline;
}

} // namespace

struct PartySound::State {
    std::mutex receiverMutex;
    std::function<void(GstBuffer *)> receiver;
    std::mutex programmeMutex;
    GstElement *programme = nullptr; ///< the programme's source in the output, once written
    int programmeRate = 0;
    int programmeChannels = 0;
    bool programmeRefusalLogged = false;
    /// Lowers what the canceller left of the friends' voices (only with the canceller on).
    ResidualEchoGate gate;
    bool gating = false;
};

PartySound::Voice::~Voice()
{
    if (!m_source)
        return;
    // The mixer's input goes first: it wakes the source's thread if it waits to hand the mixer a piece,
    // which would otherwise keep the source from stopping.
    if (GstElement *mixer = gst_pad_get_parent_element(m_mixerPad)) {
        gst_element_release_request_pad(mixer, m_mixerPad);
        gst_object_unref(mixer);
    }
    gst_object_unref(m_mixerPad);
    gst_element_set_state(m_source, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(m_pipeline), m_source);
    gst_object_unref(m_source);
    gst_object_unref(m_pipeline);
}

void PartySound::Voice::push(GstBuffer *buffer)
{
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        m_state->gate.farEnd(reinterpret_cast<const qint16 *>(map.data), qsizetype(map.size / 2), g_get_monotonic_time());
        gst_buffer_unmap(buffer, &map);
    }
    gst_app_src_push_buffer(GST_APP_SRC(m_source), restamped(buffer)); // takes the buffer
}

PartySound::PartySound(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_state(std::make_shared<State>())
{
    m_state->gating = m_options.echoCancellation;
    const int number = ++g_made;
    m_probeName = QStringLiteral("wp-echo-probe-%1").arg(number);
    // The probe first: the canceller looks for it when it starts.
    if (!buildOutput() || !buildMicrophone()) {
        post(this, [this] { emit failed(QStringLiteral("the sound could not be set up")); });
        return;
    }
    if (gst_element_set_state(m_output, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
        || gst_element_set_state(m_microphone, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        logLine(kSoundArea, QStringLiteral("The sound cannot start"));
        post(this, [this] { emit failed(QStringLiteral("the sound cannot start")); });
        return;
    }
    logLine(kSoundArea, QStringLiteral("Sound started (echo cancellation %1, noise suppression %2, gain control %3)")
                            .arg(onOff(m_options.echoCancellation), onOff(m_options.noiseSuppression),
                                 onOff(m_options.gainControl)));
}

PartySound::~PartySound()
{
    setMicrophoneReceiver({});
    for (GstElement *pipeline : {m_microphone, m_output}) {
        if (!pipeline)
            continue;
        if (GstBus *bus = gst_element_get_bus(pipeline)) {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    {
        std::lock_guard lock(m_state->programmeMutex);
        if (m_state->programme)
            gst_object_unref(m_state->programme);
        m_state->programme = nullptr;
    }
    if (m_microphone)
        gst_object_unref(m_microphone);
    if (m_mixer)
        gst_object_unref(m_mixer);
    if (m_output)
        gst_object_unref(m_output);
}

GstElement *PartySound::element(const QString &name) const
{
    const QByteArray wanted = name.toUtf8();
    for (GstElement *pipeline : {m_output, m_microphone})
        if (pipeline)
            if (GstElement *found = gst_bin_get_by_name(GST_BIN(pipeline), wanted.constData()))
                return found;
    return nullptr;
}

int PartySound::heardSpeechLevel(int level, bool voiceDetected, bool friendSpeaking)
{
    if (!voiceDetected || (friendSpeaking && level <= kSpeechOverFriendLevel))
        return 0;
    return std::clamp(level, 0, 100);
}

bool PartySound::friendVoicePlaying() const
{
    return m_state->gate.farEndActive(g_get_monotonic_time());
}

int PartySound::madeCount()
{
    return g_made.load();
}

bool PartySound::buildOutput()
{
    const QString device = m_options.output.isEmpty() ? QStringLiteral("autoaudiosink") : m_options.output;
    // A silent source keeps the mix and the speakers running while nobody speaks, so that the probe's
    // reference and the speakers never start apart.
    const QString description =
        QStringLiteral("audiotestsrc is-live=true wave=silence samplesperbuffer=480 ! %1 ! mix. "
                       "audiomixer name=mix latency=%2 ! %1 ! webrtcechoprobe name=%3 ! audioconvert ! audioresample ! %4")
            .arg(QLatin1String(kMixCaps))
            .arg(kMixerWaitNs)
            .arg(m_probeName, device);
    GstElement *pipeline = soundPipeline(description, QStringLiteral("The sound output"));
    if (!pipeline)
        return false;
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(+[](GstBin *, GstBin *, GstElement *element, gpointer data) {
                         static_cast<PartySound *>(data)->limitOutputBuffer(element);
                     }),
                     this);
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(pipeline)); // those the description named
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        limitOutputBuffer(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    m_output = pipeline;
    m_mixer = gst_bin_get_by_name(GST_BIN(pipeline), "mix");
    watch(m_output);
    return m_mixer != nullptr;
}

void PartySound::limitOutputBuffer(GstElement *element)
{
    // Any thread. Audio sinks (also those an automatic sink picks) keep a short buffer.
    GObjectClass *type = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(type, "buffer-time") && g_object_class_find_property(type, "latency-time"))
        g_object_set(element, "buffer-time", kOutputBufferUs, "latency-time", kOutputPeriodUs, nullptr);
}

bool PartySound::buildMicrophone()
{
    const QString source = m_options.microphone.isEmpty() ? QStringLiteral("audiotestsrc is-live=true wave=silence")
                                                          : m_options.microphone;
    // The canceller works on 10 ms at 48 kHz; delay-agnostic, since its reference is played by another
    // pipeline whose delay to the microphone no timestamp tells. Its voice detector says whether what it
    // keeps is a voice.
    const QString description =
        source
        + QStringLiteral(" ! audioconvert ! audioresample ! %1 ! webrtcdsp name=dsp probe=%2 echo-cancel=%3 "
                         "noise-suppression=%4 gain-control=%5 delay-agnostic=true extended-filter=true "
                         "high-pass-filter=true voice-detection=true echo-suppression-level=high compression-gain-db=%6 "
                         "! appsink name=cleaned sync=false")
              .arg(QLatin1String(kMicrophoneCaps), m_probeName, onOff(m_options.echoCancellation),
                   onOff(m_options.noiseSuppression), onOff(m_options.gainControl))
              .arg(kCompressionGainDb);
    GstElement *pipeline = soundPipeline(description, QStringLiteral("The microphone"));
    if (!pipeline)
        return false;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "cleaned");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = +[](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
        auto *state = static_cast<State *>(data);
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_EOS;
        GstBuffer *buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
        gst_sample_unref(sample);
        if (state->gating) {
            buffer = gst_buffer_make_writable(buffer);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
                state->gate.process(reinterpret_cast<qint16 *>(map.data), qsizetype(map.size / 2), g_get_monotonic_time());
                gst_buffer_unmap(buffer, &map);
            }
        }
        std::lock_guard lock(state->receiverMutex);
        if (state->receiver)
            state->receiver(buffer);
        else
            gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, m_state.get(), nullptr);
    gst_object_unref(sink);
    m_microphone = pipeline;
    watch(m_microphone);
    return true;
}

void PartySound::watch(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus,
        +[](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
            auto *self = static_cast<PartySound *>(data);
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError *error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                const QString why = QString::fromUtf8(error ? error->message : "?");
                g_clear_error(&error);
                post(self, [self, why] {
                    logLine(kSoundArea, QStringLiteral("Sound error: ") + why);
                    emit self->failed(why);
                });
                break;
            }
            case GST_MESSAGE_LATENCY: {
                GstElement *pipeline = GST_ELEMENT(GST_MESSAGE_SRC(message));
                while (GST_ELEMENT_PARENT(pipeline))
                    pipeline = GST_ELEMENT(GST_ELEMENT_PARENT(pipeline));
                gst_object_ref(pipeline);
                post(self, [pipeline] {
                    gst_bin_recalculate_latency(GST_BIN(pipeline));
                    gst_object_unref(pipeline);
                });
                break;
            }
            case GST_MESSAGE_ELEMENT: {
                const GstStructure *structure = gst_message_get_structure(message);
                gboolean voice = FALSE;
                if (structure && gst_structure_has_name(structure, "voice-activity")
                    && gst_structure_get_boolean(structure, "stream-has-voice", &voice)) {
                    const bool heard = voice;
                    post(self, [self, heard] { emit self->voiceActivity(heard); });
                }
                break;
            }
            default:
                break;
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
}

std::shared_ptr<PartySound::Voice> PartySound::addVoice()
{
    if (!m_output)
        return {};
    GstElement *source = liveSource(kVoiceCaps, kMaxWaitingVoiceBytes);
    if (!source)
        return {};
    GstBin *mixBin = GST_BIN(GST_ELEMENT_PARENT(m_mixer)); // a voice's source stands beside the mixer
    gst_bin_add(mixBin, source);
    GstPad *mixerPad = gst_element_request_pad_simple(m_mixer, "sink_%u");
    GstPad *sourcePad = gst_element_get_static_pad(source, "src");
    const bool linked = mixerPad && gst_pad_link(sourcePad, mixerPad) == GST_PAD_LINK_OK;
    gst_object_unref(sourcePad);
    if (!linked) {
        logLine(kSoundArea, QStringLiteral("A voice could not join the mix"));
        if (mixerPad) {
            gst_element_release_request_pad(m_mixer, mixerPad);
            gst_object_unref(mixerPad);
        }
        gst_bin_remove(mixBin, source);
        return {};
    }
    gst_element_sync_state_with_parent(source);
    std::shared_ptr<Voice> voice(new Voice);
    voice->m_pipeline = GST_ELEMENT(gst_object_ref(mixBin));
    voice->m_source = GST_ELEMENT(gst_object_ref(source));
    voice->m_mixerPad = mixerPad;
    voice->m_state = m_state;
    return voice;
}

void PartySound::setMicrophoneReceiver(std::function<void(GstBuffer *)> receive)
{
    std::lock_guard lock(m_state->receiverMutex);
    m_state->receiver = std::move(receive);
}

bool PartySound::writeProgramme(const QByteArray &pcm, int sampleRate, int channels)
{
    if (!m_output)
        return false;
    const bool usable = sampleRate >= kMinProgrammeRate && sampleRate <= kMaxProgrammeRate && (channels == 1 || channels == 2)
                        && !pcm.isEmpty() && pcm.size() % (2 * channels) == 0;
    std::lock_guard lock(m_state->programmeMutex);
    if (!usable) {
        if (!std::exchange(m_state->programmeRefusalLogged, true))
            logLine(kSoundArea, QStringLiteral("Programme sound refused: %1 bytes at %2 Hz in %3 channels is not "
                                               "whole 16-bit frames at 8 to 192 kHz in 1 or 2 channels")
                                    .arg(pcm.size())
                                    .arg(sampleRate)
                                    .arg(channels));
        return false;
    }
    if (!m_state->programme) {
        GstElement *source = liveSource(nullptr, kMaxWaitingVoiceBytes * 8);
        GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement *resample = gst_element_factory_make("audioresample", nullptr);
        if (!source || !convert || !resample)
            return false;
        gst_bin_add_many(GST_BIN(GST_ELEMENT_PARENT(m_mixer)), source, convert, resample, nullptr);
        GstPad *mixerPad = gst_element_request_pad_simple(m_mixer, "sink_%u");
        GstPad *resamplePad = gst_element_get_static_pad(resample, "src");
        const bool linked = gst_element_link_many(source, convert, resample, nullptr) && mixerPad
                            && gst_pad_link(resamplePad, mixerPad) == GST_PAD_LINK_OK;
        gst_object_unref(resamplePad);
        if (mixerPad)
            gst_object_unref(mixerPad); // the mixer keeps it for as long as the output lives
        if (!linked) {
            logLine(kSoundArea, QStringLiteral("The programme could not join the mix"));
            return false;
        }
        for (GstElement *element : {resample, convert, source})
            gst_element_sync_state_with_parent(element);
        m_state->programme = GST_ELEMENT(gst_object_ref(source));
        logLine(kSoundArea, QStringLiteral("The programme's sound plays through the party's output"));
    }
    if (sampleRate != m_state->programmeRate || channels != m_state->programmeChannels) {
        GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                            "interleaved", "rate", G_TYPE_INT, sampleRate, "channels", G_TYPE_INT,
                                            channels, nullptr);
        if (channels == 2)
            gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, guint64(0x3), nullptr);
        gst_app_src_set_caps(GST_APP_SRC(m_state->programme), caps);
        gst_caps_unref(caps);
        m_state->programmeRate = sampleRate;
        m_state->programmeChannels = channels;
    }
    GstBuffer *buffer = gst_buffer_new_memdup(pcm.constData(), gsize(pcm.size()));
    return gst_app_src_push_buffer(GST_APP_SRC(m_state->programme), buffer) == GST_FLOW_OK;
}

} // namespace wp
