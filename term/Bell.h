// The bell: a worker thread that plays one short buzzing tone per pending
// bell through the sound card, so the GUI thread never waits for audio.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"
#include "platform/WakeEvent.h"

namespace halvix {

// How a tone's samples are to be played: unsigned 8-bit, interleaved.
struct PcmParams {
    int32_t rate = 0;        // frames per second
    int32_t channels = 0;
    bool resample = false;   // the device may resample in software
    int32_t latencyUs = 0;   // the buffer the device may hold, in µs
    bool operator==(const PcmParams&) const = default;
};

// The playback calls of a PCM device, in the order a tone uses them. The
// program plays through ALSA's "default" device; tests record the calls.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Opens the device for blocking playback.
    virtual bool Open() = 0;
    // Sets the stream's parameters (unsigned 8-bit, interleaved samples).
    virtual bool Configure(const PcmParams& params) = 0;
    // Frames written, or a negative error code.
    virtual long Write(const uint8_t* samples, size_t frames) = 0;
    // Repairs the stream after a failed write; negative when it cannot.
    virtual int Recover(int err) = 0;
    virtual void Drain() = 0;
    virtual void Close() = 0;
};

// ALSA's "default" PCM. Without a sound card Open fails quietly (ALSA's own
// complaints on stderr are silenced).
class AlsaPcm final : public PcmSink {
public:
    ~AlsaPcm() override { Close(); }
    bool Open() override;
    bool Configure(const PcmParams& params) override;
    long Write(const uint8_t* samples, size_t frames) override;
    int Recover(int err) override;
    void Drain() override;
    void Close() override;

private:
    void* pcm_ = nullptr; // snd_pcm_t, kept out of this header
};

constexpr int32_t kToneRate = 48000;        // samples per second
constexpr size_t kToneBuffer = 9600;        // samples per write (200 ms)
constexpr size_t kToneMinFrames = 2400;     // frames per write at least
constexpr int32_t kToneRamp = 480;          // fade-in and fade-out samples (10 ms)
constexpr int32_t kToneGate = 120;          // samples on, then off, when gated
// One channel at the tone's rate, resampled by the device if it must be,
// with up to 500 ms buffered.
constexpr PcmParams kToneParams{kToneRate, 1, true, 500000};

// Plays freq Hz for duration ms at volume 0..100 (absolute values; at least
// 20 Hz and 50 ms, at most volume 100), chopped into a 200 Hz buzz when
// gated. True if the device was opened and configured.
bool PlayTone(PcmSink& pcm, int32_t freq, int32_t duration, int32_t volume, bool gated);

// The bells waiting to sound and the bell thread's wake-up. The character
// writer rings (through ScreenModel::BellRung), the volume keys ring one
// alone, and the bell thread takes them away as it sounds them; a ring
// while the thread sleeps ends its sleep. The terminal owns it, so bells are
// counted with no thread running; a thread started later sounds those it
// finds.
class BellRequests {
public:
    // At most this many bells wait; the rest of a burst is dropped.
    static constexpr uint8_t kMaxPending = 16;

    // One more bell, unless kMaxPending already wait.
    void Ring();
    // One bell alone: whatever was still waiting is dropped.
    void RingAlone();
    uint8_t Pending() const { return pending_.load(std::memory_order_acquire); }

    // The bell thread's side.
    // Takes away up to n bells (more may have been rung meanwhile, and
    // RingAlone may have set the count to 1).
    void Take(uint8_t n);
    // Sleeps up to ms milliseconds unless a bell waits or stopping is set;
    // a ring or Interrupt ends the sleep early.
    void WaitForRing(Clock& clock, int ms, const std::atomic<bool>& stopping);
    // Sleeps ms milliseconds; Interrupt ends the sleep early, a ring does not.
    void Pause(Clock& clock, int ms);
    // Ends the sleep of WaitForRing or Pause (the thread is asked to stop).
    void Interrupt() { wake_.Signal(); }

private:
    // Ends the thread's sleep after the count changed. It costs a system
    // call only when the thread sleeps, so a flood of bells wakes it once,
    // not once per byte.
    void Wake();

    std::atomic<uint8_t> pending_{0};
    // The thread is about to sleep or sleeps: the next Wake must signal.
    std::atomic<bool> asleep_{false};
    WakeEvent wake_;
};

// The bell loop: while bells are pending it plays them one after another (or,
// at volume 0, consumes them silently); otherwise it sleeps until a bell is
// rung. The program starts it with the window and stops it on the way out.
class BellThread {
public:
    static constexpr int32_t kFreq = 420;
    static constexpr int32_t kDuration = 102;
    // With no bell pending the thread sleeps until a ring; it looks again
    // after this long all the same.
    static constexpr int kIdleMs = 10000;

    // bells are the bells to sound; bellVolume is the loudness 0..100,
    // written on the GUI thread and read once per bell.
    BellThread(BellRequests& bells, const std::atomic<uint8_t>& bellVolume, PcmSink& pcm, Clock& clock);
    // Stops and joins the thread if it runs.
    ~BellThread();
    BellThread(const BellThread&) = delete;
    BellThread& operator=(const BellThread&) = delete;

    void Start();
    // Ends the loop at its next sleep or between two bells.
    void RequestStop();
    void Join();
    // Requests the stop and joins if the thread ends within ms milliseconds;
    // false (thread still running) otherwise. A sound device can block the
    // thread in an open or a write for ever: exit must not wait for it.
    bool StopWithin(int ms);

    // One step of the loop: sounds (or silently consumes) one pending bell
    // and returns true, or returns false when none is pending. When the
    // device cannot be opened or configured, every bell that waited for it
    // is dropped with that one, and the next try comes a bell's length
    // later: a flood of bells without a sound card does not open the device
    // once per bell.
    bool SoundOne();

private:
    void Execute();

    BellRequests& bells_;
    const std::atomic<uint8_t>& bellVolume_;
    PcmSink& pcm_;
    Clock& clock_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace halvix
