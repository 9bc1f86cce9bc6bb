/*
 * Simulates the acoustics of a room for tests and measures the result. Each buffer that reaches
 * the speakers' appsink is logged as a piece and answered with one microphone buffer of equal
 * length, mixed from queued speech, delayed echo, noise and sound beside the speakers. The
 * speakers' clock therefore paces everything: while they play nothing, no speech is consumed. Test
 * threads and the streaming thread meet in one mutex-guarded state, which the sink's callback
 * co-owns. The free functions at the end make test signals and turn logged pieces into energies
 * over a time window.
 */
#include "simulated_room.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>

namespace wp::test {

namespace {

double rmsOf(const qint16 *samples, int count)
{
    // An empty piece counts as silence, and the division below never sees zero.
    if (count <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count) / 32768.0;
}

qint16 clipped(double value)
{
    // Rounds before limiting, so a loud mix saturates instead of wrapping: 40000 becomes 32767.
    return qint16(std::clamp(std::lround(value), -32768L, 32767L));
}

/// Pink noise (Paul Kellet's filter over white noise), about unit RMS before scaling.
class PinkNoise
{
public:
    // The filter's state carries over from call to call, so one generator has to serve consecutive
    // pieces for the noise to stay continuous.
    double next()
    {
        const double white = m_white(m_random);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        // Stored after the sum, so this term contributes the previous call's white sample.
        b6 = white * 0.115926;
        return pink * 0.2;
    }

private:
    // The fixed seed gives every room the same noise sequence, which keeps runs comparable.
    std::mt19937 m_random{7};
    std::normal_distribution<double> m_white{0.0, 1.0};
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

} // namespace

// Held through a shared pointer by the room and by each sink's callback, so a streaming thread can
// still finish a piece after the room is gone. The mutex guards all members that change.
struct SimulatedRoom::Shared {
    Settings settings;
    mutable std::mutex mutex;
    std::deque<qint16> toSay;
    qint64 saidCount = 0;   ///< samples taken from toSay so far
    qint64 queuedCount = 0; ///< samples put into toSay so far
    /// Called as the sample with this count enters the microphone.
    std::deque<std::pair<qint64, std::function<void(qint64)>>> starts;
    std::deque<qint16> echo; ///< what the speakers played, waiting for the echo's delay
    std::function<QList<qint16>(int)> beside;
    PinkNoise noise;
    QList<Piece> pieces;
    GstElement *microphone = nullptr; ///< the room's microphone source (a reference)
    int soundsMade = 0;

    // A streaming thread: one piece played by the speakers.
    void played(const qint16 *speaker, int count)
    {
        // Callbacks are collected under the lock and called after it is released. The mutex is not
        // recursive, so a callback that calls say() would otherwise deadlock.
        QList<std::pair<qint64, std::function<void(qint64)>>> started;
        {
            std::lock_guard lock(mutex);
            playedLocked(speaker, count, started);
        }
        for (const auto &[atNs, call] : std::as_const(started))
            call(atNs);
    }

    void playedLocked(const qint16 *speaker, int count, QList<std::pair<qint64, std::function<void(qint64)>>> &started)
    {
        // Without a microphone the piece is neither logged nor mixed, and queued speech stays
        // queued.
        if (!microphone)
            return;
        Piece piece;
        piece.steadyNs = steadyNs();
        piece.heard = rmsOf(speaker, count);
        for (int i = 0; i < count; ++i)
            if (std::abs(int(speaker[i])) > piece.peak) {
                piece.peak = std::abs(int(speaker[i]));
                piece.peakAt = i;
            }
        // The source runs with the mutex held, so it must not call the room's own locking methods.
        const QList<qint16> besides = beside ? beside(count) : QList<qint16>();
        // Starts as silence, so speech that ends inside the piece is followed by zeros.
        QList<qint16> said(count, 0);
        const qint64 saidBefore = saidCount;
        for (int i = 0; i < count && !toSay.empty(); ++i) {
            said[i] = toSay.front();
            toSay.pop_front();
            ++saidCount;
        }
        // The microphone's piece is stamped as it is pushed, below: a sample `k` into it enters at k / kRate after.
        while (!starts.empty() && starts.front().first < saidCount) {
            // Speech fills a piece from its first sample, so the difference of counts is the
            // position in the piece. With 960 samples said before and a start at 1000, the offset
            // is 40, or 833333 ns after the piece's time.
            const qint64 offset = starts.front().first - saidBefore;
            started.append({piece.steadyNs + offset * 1'000'000'000 / kRate, std::move(starts.front().second)});
            starts.pop_front();
        }
        piece.said = rmsOf(said.constData(), count);
        // rmsOf reads count samples, so a shorter list is not measured.
        piece.direct = besides.size() >= count ? rmsOf(besides.constData(), count) : 0;
        pieces.append(piece);

        // Converts decibels to an amplitude in sample units: −50 dB gives about 103.6.
        const double noiseGain = settings.noiseDbfs < -120 ? 0 : std::pow(10.0, settings.noiseDbfs / 20.0) * 32768.0;
        // The delay in samples: 23 ms gives 1104.
        const size_t delay = size_t(settings.echoDelay.count()) * kRate / 1000;
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, gsize(count) * sizeof(qint16), nullptr);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            auto *mic = reinterpret_cast<qint16 *>(map.data);
            for (int i = 0; i < count; ++i) {
                echo.push_back(speaker[i]);
                double sample = said[i] + noiseGain * noise.next();
                // The queue has to hold more than the delay before anything comes out, so the
                // first echo is preceded by exactly `delay` samples. With 1104 and pieces of 480,
                // it begins at sample 144 of the third piece.
                if (echo.size() > delay) {
                    sample += settings.echoGain * echo.front();
                    echo.pop_front();
                }
                if (i < besides.size())
                    sample += settings.echoGain * besides[i];
                mic[i] = clipped(sample);
            }
            gst_buffer_unmap(buffer, &map);
        }
        // The push takes ownership of the buffer, so it is not unreferenced here.
        gst_app_src_push_buffer(GST_APP_SRC(microphone), buffer);
    }
};

qint64 SimulatedRoom::steadyNs()
{
    // GLib counts in microseconds, so the result moves in steps of 1000 ns.
    return qint64(g_get_monotonic_time()) * 1000;
}

SimulatedRoom::SimulatedRoom(const QString &name) : SimulatedRoom(name, Settings{}) {}

SimulatedRoom::SimulatedRoom(const QString &name, Settings settings) : m_shared(std::make_shared<Shared>()), m_name(name)
{
    m_shared->settings = settings;
}

SimulatedRoom::~SimulatedRoom()
{
    // Clearing the pointer under the lock makes later calls from a sink that is still running
    // return early in playedLocked().
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->microphone)
        gst_object_unref(std::exchange(m_shared->microphone, nullptr));
}

std::shared_ptr<PartySound> SimulatedRoom::makeSound(PartySound::Options options)
{
    const QString speaker = QStringLiteral("wp-room-speaker-") + m_name;
    const QString microphone = QStringLiteral("wp-room-microphone-") + m_name;
    // With sync=true the sink releases buffers at their time on the pipeline clock, which is what
    // paces the room. The caps fix mono S16 at 48000, the format the callback and kRate rely on.
    options.output = QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1 "
                                    "! appsink name=%1 sync=true max-buffers=8 drop=true")
                         .arg(speaker);
    options.microphone = QStringLiteral("appsrc name=%1 is-live=true format=time do-timestamp=true "
                                        "caps=audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1")
                             .arg(microphone);
    auto sound = std::make_shared<PartySound>(options);
    GstElement *sink = sound->element(speaker);
    GstElement *source = sound->element(microphone);
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->soundsMade;
        // The newest sound takes over the microphone. The old echo is dropped with it, while
        // speech still queued goes on into the new one.
        if (m_shared->microphone)
            gst_object_unref(m_shared->microphone);
        m_shared->microphone = source;
        m_shared->echo.clear();
    }
    if (sink) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = +[](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
            GstSample *sample = gst_app_sink_pull_sample(appsink);
            // No sample comes back once the sink has stopped or reached the end of the stream.
            if (!sample)
                return GST_FLOW_EOS;
            GstMapInfo map;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                (*static_cast<std::shared_ptr<Shared> *>(data))->played(reinterpret_cast<const qint16 *>(map.data), int(map.size / 2));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        // The sink keeps the room's state for as long as it may call.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Shared>(m_shared),
                                   [](gpointer data) { delete static_cast<std::shared_ptr<Shared> *>(data); });
        // The callback data holds the room's state, not the sink, so this reference can go; the
        // microphone's is kept for pushing.
        gst_object_unref(sink);
    }
    return sound;
}

int SimulatedRoom::soundsMade() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->soundsMade;
}

void SimulatedRoom::say(const QList<qint16> &samples)
{
    say(samples, {});
}

void SimulatedRoom::say(const QList<qint16> &samples, std::function<void(qint64)> started)
{
    std::lock_guard lock(m_shared->mutex);
    // Registered before queuedCount grows, so the count is the index of the first new sample.
    // Empty speech has no first sample, and its callback is dropped.
    if (started && !samples.isEmpty())
        m_shared->starts.emplace_back(m_shared->queuedCount, std::move(started));
    m_shared->toSay.insert(m_shared->toSay.end(), samples.begin(), samples.end());
    m_shared->queuedCount += samples.size();
}

bool SimulatedRoom::isSaying() const
{
    std::lock_guard lock(m_shared->mutex);
    // Turns false when the last sample is mixed into a piece, which is before the meeting has
    // processed it.
    return !m_shared->toSay.empty();
}

void SimulatedRoom::playBeside(std::function<QList<qint16>(int)> source)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->beside = std::move(source);
}

QList<SimulatedRoom::Piece> SimulatedRoom::pieces() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->pieces;
}

void SimulatedRoom::clearPieces()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->pieces.clear();
}

QList<qint16> synthesisedSpeech(const QString &text, double dbfs, const QString &voice)
{
    QProcess speaker;
    speaker.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("--stdout"), text});
    // A synthesiser that fails to start, takes over 20 seconds or reports an error gives an empty
    // list.
    if (!speaker.waitForFinished(20'000) || speaker.exitCode() != 0)
        return {};
    const QByteArray wav = speaker.readAllStandardOutput();
    // A RIFF header, then its chunks; the samples are the "data" chunk, mono S16 at the header's rate.
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return {};
    // Assembles little-endian bytes one by one, whatever the host's byte order. The casts to
    // quint8 prevent sign extension.
    const auto u32 = [&](qsizetype at) { return quint32(quint8(wav[at])) | quint32(quint8(wav[at + 1])) << 8
                                                | quint32(quint8(wav[at + 2])) << 16 | quint32(quint8(wav[at + 3])) << 24; };
    const int rate = int(u32(24));
    // The first chunk follows the 12 bytes of RIFF, size and form type.
    qsizetype at = 12;
    QList<qint16> source;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        qsizetype size = qsizetype(u32(at + 4));
        if (id == "data") {
            // Streamed to a pipe, the synthesiser cannot go back to write the data's size.
            if (size <= 0 || at + 8 + size > wav.size())
                size = wav.size() - at - 8;
            const auto *samples = reinterpret_cast<const qint16 *>(wav.constData() + at + 8);
            source = QList<qint16>(samples, samples + size / 2);
            break;
        }
        at += 8 + size;
    }
    if (source.isEmpty() || rate <= 0)
        return {};
    // To the room's rate, then to the level asked for while speaking (pauses left out of the level).
    const double step = double(rate) / SimulatedRoom::kRate;
    QList<qint16> out(qsizetype(double(source.size()) / step));
    for (qsizetype i = 0; i < out.size(); ++i) {
        const double at = double(i) * step;
        const qsizetype left = std::min<qsizetype>(qsizetype(at), source.size() - 1);
        const qsizetype right = std::min<qsizetype>(left + 1, source.size() - 1);
        const double fraction = at - double(left);
        out[i] = clipped(source[left] * (1 - fraction) + source[right] * fraction);
    }
    double sum = 0;
    qsizetype loud = 0;
    for (qint16 sample : std::as_const(out))
        if (std::abs(int(sample)) > 300) {
            sum += double(sample) * sample;
            ++loud;
        }
    if (loud == 0)
        return {};
    // Scales the RMS of the loud samples to the target: for −20 dB that is 3276.8, so a measured
    // 6553.6 gives a gain of 0.5. Peaks beyond the range are clipped.
    const double gain = std::pow(10.0, dbfs / 20.0) * 32768.0 / std::sqrt(sum / double(loud));
    for (qint16 &sample : out)
        sample = clipped(sample * gain);
    return out;
}

QList<qint16> click(std::chrono::milliseconds length)
{
    QList<qint16> samples(qsizetype(length.count()) * SimulatedRoom::kRate / 1000, 0);
    // kRate / 500 is 96 samples, or 2 ms; a shorter length cuts the burst. A 10 ms click has 96
    // burst samples and 384 of silence.
    for (qsizetype i = 0; i < std::min<qsizetype>(samples.size(), SimulatedRoom::kRate / 500); ++i)
        samples[i] = (i % 2) ? -30000 : 30000;
    return samples;
}

double decibels(double rms)
{
    // The limit equals −120 dB and keeps zero away from the logarithm.
    return rms <= 1e-6 ? -120.0 : 20.0 * std::log10(rms);
}

double energy(double rms, int pieces)
{
    return rms * rms * pieces;
}

double decibelsOfEnergy(double value)
{
    // The factor is 10 because energies are already squared: 0.01 gives −20 dB, as an RMS of 0.1
    // does in decibels().
    return value <= 1e-12 ? -120.0 : 10.0 * std::log10(value);
}

double floorOf(const QList<SimulatedRoom::Piece> &heard, qint64 fromNs, qint64 toNs)
{
    double sum = 0;
    int count = 0;
    for (const SimulatedRoom::Piece &piece : heard)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs) {
            sum += energy(piece.heard);
            ++count;
        }
    return count ? sum / count : 0;
}

double energyAbove(const QList<SimulatedRoom::Piece> &heard, qint64 fromNs, qint64 toNs, double floor)
{
    double sum = 0;
    for (const SimulatedRoom::Piece &piece : heard)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs)
            sum += energy(piece.heard) - floor;
    // Pieces below the floor subtract from the sum, letting noise average out; only the total is
    // limited to zero. With a floor of 0.01, energies of 0.03 and 0.008 give 0.018.
    return std::max(sum, 0.0);
}

double energySaid(const QList<SimulatedRoom::Piece> &pieces, qint64 fromNs, qint64 toNs)
{
    double sum = 0;
    for (const SimulatedRoom::Piece &piece : pieces)
        if (piece.steadyNs >= fromNs && piece.steadyNs < toNs)
            sum += energy(piece.said);
    return sum;
}

} // namespace wp::test
