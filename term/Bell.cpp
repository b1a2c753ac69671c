#include "term/Bell.h"

#include <unistd.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/StopThread.h"

namespace halvix {

namespace {

snd_pcm_t* Handle(void* p) { return static_cast<snd_pcm_t*>(p); }

// ALSA prints its own complaints ("ALSA lib ... Unknown PCM default") on
// stderr each time a bell finds no sound card; the bell is meant to be silent
// then, on the terminal too.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

bool AlsaPcm::Open()
{
    Close();
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    pcm_ = pcm;
    return true;
}

bool AlsaPcm::Configure(const PcmParams& p)
{
    return pcm_ && p.rate > 0 && p.channels > 0 && p.latencyUs >= 0 &&
           snd_pcm_set_params(Handle(pcm_), SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(p.channels),
                              unsigned(p.rate), p.resample ? 1 : 0, unsigned(p.latencyUs)) >= 0;
}

long AlsaPcm::Write(const uint8_t* samples, size_t frames)
{
    return pcm_ ? long(snd_pcm_writei(Handle(pcm_), samples, snd_pcm_uframes_t(frames))) : -EBADF;
}

int AlsaPcm::Recover(int err) { return pcm_ ? snd_pcm_recover(Handle(pcm_), err, 0) : err; }

void AlsaPcm::Drain()
{
    if (pcm_)
        snd_pcm_drain(Handle(pcm_));
}

void AlsaPcm::Close()
{
    if (pcm_)
        snd_pcm_close(Handle(pcm_));
    pcm_ = nullptr;
}

bool PlayTone(PcmSink& pcm, int32_t freq, int32_t duration, int32_t volume, bool gated)
{
    if (!pcm.Open())
        return false;
    if (!pcm.Configure(kToneParams)) {
        pcm.Close();
        return false;
    }
    // Absolute values in 64 bits, so even INT32_MIN has one.
    const int64_t f = std::max<int64_t>(std::llabs(int64_t(freq)), 20);
    const int64_t d = std::max<int64_t>(std::llabs(int64_t(duration)), 50);
    const int64_t vol = std::min<int64_t>(std::llabs(int64_t(volume)), 100);

    // One entry per degree; nearbyint rounds halves to even.
    std::array<int32_t, 360> table{};
    for (int i = 0; i < 360; ++i)
        table[size_t(i)] = int32_t(std::nearbyint(std::sin(i * std::numbers::pi / 180.0) * double(vol)));

    const int64_t n = d * (kToneRate / 1000);
    int64_t t = 0;
    int64_t r = n;
    int64_t phase = 0;
    int64_t acc = 0;
    const int64_t step = f * 360;
    std::array<uint8_t, kToneBuffer> buf{};
    while (r > 0) {
        size_t sound = 0;
        for (size_t i = 0; i < kToneBuffer; ++i) {
            if (r > 0) {
                int64_t v = table[size_t(phase)];
                if (t < kToneRamp)
                    v = v * t / kToneRamp;
                else if (r < kToneRamp)
                    v = v * r / kToneRamp;
                buf[i] = (gated && (t / kToneGate) % 2 == 1) ? 128 : uint8_t(v + 128);
                ++sound;
            } else {
                buf[i] = 128;
            }
            // The phase advances freq * 360 / 48000 degrees a sample on
            // average: one degree for every 48000 the accumulator is above 0.
            acc += step;
            if (acc > 0) {
                const int64_t k = (acc + kToneRate - 1) / kToneRate;
                acc -= k * kToneRate;
                phase = (phase + k) % 360;
            }
            ++t;
            --r;
        }
        const long written = pcm.Write(buf.data(), std::max(sound, kToneMinFrames));
        if (written < 0 && pcm.Recover(int(written)) < 0)
            break;
    }
    pcm.Drain();
    pcm.Close();
    return true;
}

void BellRequests::Ring()
{
    uint8_t v = pending_.load(std::memory_order_relaxed);
    while (v < kMaxPending && !pending_.compare_exchange_weak(v, uint8_t(v + 1))) {
    }
    Wake();
}

void BellRequests::RingAlone()
{
    pending_.store(1, std::memory_order_release);
    Wake();
}

void BellRequests::Wake()
{
    // Dekker with the thread's sleep: the count's change (perhaps a plain
    // release store) is put in the single order of sequentially consistent
    // operations before the look at the flag; WaitForRing sets the flag
    // before its last look at the count. So either the thread sees the bell,
    // or this sees the flag and ends the sleep.
    pending_.fetch_add(0, std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_seq_cst) && asleep_.exchange(false, std::memory_order_seq_cst))
        wake_.Signal();
}

void BellRequests::Take(uint8_t n)
{
    uint8_t pending = pending_.load(std::memory_order_acquire);
    while (pending > 0 &&
           !pending_.compare_exchange_weak(pending, uint8_t(pending - std::min(pending, n)),
                                           std::memory_order_acq_rel)) {
    }
}

void BellRequests::WaitForRing(Clock& clock, int ms, const std::atomic<bool>& stopping)
{
    asleep_.store(true, std::memory_order_seq_cst);
    if (pending_.load(std::memory_order_seq_cst) == 0 && !stopping.load(std::memory_order_seq_cst) &&
        clock.SleepMsOrWake(ms, wake_.Fd()))
        wake_.Take();
    asleep_.store(false, std::memory_order_relaxed);
}

void BellRequests::Pause(Clock& clock, int ms)
{
    if (clock.SleepMsOrWake(ms, wake_.Fd()))
        wake_.Take();
}

BellThread::BellThread(BellRequests& bells, const std::atomic<uint8_t>& bellVolume, PcmSink& pcm, Clock& clock)
    : bells_(bells), bellVolume_(bellVolume), pcm_(pcm), clock_(clock)
{
}

BellThread::~BellThread()
{
    RequestStop();
    Join();
}

void BellThread::Start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void BellThread::RequestStop()
{
    stop_.store(true, std::memory_order_seq_cst);
    bells_.Interrupt();
}

void BellThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

bool BellThread::StopWithin(int ms)
{
    RequestStop();
    return JoinWithin(thread_, finished_, clock_, ms);
}

bool BellThread::SoundOne()
{
    const uint8_t pending = bells_.Pending();
    if (pending == 0)
        return false;
    const uint8_t volume = bellVolume_.load(std::memory_order_relaxed);
    if (volume == 0 || PlayTone(pcm_, kFreq, kDuration, volume, true)) {
        bells_.Take(1);
        return true;
    }
    // No device: the bells that waited for it would fail the same way.
    bells_.Take(pending);
    bells_.Pause(clock_, kDuration);
    return true;
}

void BellThread::Execute()
{
    while (!stop_.load(std::memory_order_acquire)) {
        if (SoundOne())
            continue;
        bells_.WaitForRing(clock_, kIdleMs, stop_);
    }
    finished_.store(true, std::memory_order_release);
}

} // namespace halvix
