// The bell tone: what PlayTone hands the sound device (frame counts, ramps,
// gate, limits, failures), and one step of the bell loop.
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/BellFakes.h"
#include "tests/support/FakeClock.h"

using namespace halvix;
using namespace halvix::test;

namespace {

struct FramesCase {
    const char* what;
    int32_t freq, duration, volume;
    bool gated;
    std::vector<size_t> frames; // one entry per write
};

TEST(PlayTone, WritesOneCallPerBufferWithTheSoundSamplesButAtLeast2400Frames)
{
    const FramesCase cases[] = {
        {"the bell: 102 ms in one buffer", 420, 102, 50, true, {4896}},
        {"500 ms: two full buffers and 4800", 420, 500, 50, true, {9600, 9600, 4800}},
        {"230 ms: the 1440-sample tail written as 2400", 420, 230, 50, true, {9600, 2400}},
        {"exactly 200 ms", 420, 200, 50, false, {9600}},
        {"20 ms is raised to 50 ms", 420, 20, 50, false, {2400}},
        {"negative duration counts as its size", 420, -102, 50, true, {4896}},
    };
    for (const FramesCase& c : cases) {
        RecordingPcm pcm;
        EXPECT_TRUE(PlayTone(pcm, c.freq, c.duration, c.volume, c.gated)) << c.what;
        std::vector<size_t> got;
        for (const auto& w : pcm.writes)
            got.push_back(w.frames);
        EXPECT_EQ(got, c.frames) << c.what;
        // 48000 one-channel frames a second: another rate shifts the pitch
        // and the length of every tone.
        const PcmParams tone{.rate = 48000, .channels = 1, .resample = true, .latencyUs = 500000};
        EXPECT_EQ(pcm.params, std::vector<PcmParams>{tone}) << c.what;
        EXPECT_EQ(pcm.opens, 1) << c.what;
        EXPECT_EQ(pcm.drains, 1) << c.what;
        EXPECT_EQ(pcm.closes, 1) << c.what;
    }
}

struct SampleCase {
    size_t t;    // sample index in the tone
    uint8_t value;
};

// Phase at sample t of an f Hz tone is ceil(f * 360 * t / 48000) mod 360
// degrees; the sine table holds round(sin(deg) * volume).
TEST(PlayTone, TheBellRampsInAndOutAndIsChoppedEvery120Samples)
{
    RecordingPcm pcm;
    ASSERT_TRUE(PlayTone(pcm, 420, 102, 50, true));
    ASSERT_EQ(pcm.writes.size(), 1u);
    const std::vector<uint8_t>& s = pcm.writes[0].samples;
    const SampleCase cases[] = {
        {0, 128},    // the ramp starts at nothing
        {250, 151},  // 68 deg: 46 * 250 / 480 = 23
        {300, 107},  // 225 deg: -35 * 300 / 480 = -21 (truncated toward zero)
        {480, 176},  // 72 deg: 48, past the ramp
        {4600, 158}, // 90 deg: 50 * 296 / 480 = 30 (fading out)
        {4895, 128}, // the last sample has faded out
    };
    for (const SampleCase& c : cases)
        EXPECT_EQ(s[c.t], c.value) << "sample " << c.t;
    // Every sample of an odd 120-sample slot is silence.
    for (size_t t = 0; t < s.size(); ++t) {
        if ((t / 120) % 2 == 1) {
            ASSERT_EQ(s[t], 128) << "gated sample " << t;
        }
    }
}

TEST(PlayTone, OutOfRangeArgumentsAreLimited)
{
    // PlayTone(10, 20, 150, false) plays 20 Hz for 50 ms at volume 100.
    RecordingPcm pcm;
    ASSERT_TRUE(PlayTone(pcm, 10, 20, 150, false));
    ASSERT_EQ(pcm.writes.size(), 1u);
    ASSERT_EQ(pcm.writes[0].frames, 2400u);
    const std::vector<uint8_t>& s = pcm.writes[0].samples;
    const SampleCase cases[] = {
        {10, 128},   // 2 deg: 3 * 10 / 480 = 0
        {150, 140},  // not gated: 23 deg: 39 * 150 / 480 = 12
        {240, 157},  // 36 deg: 59 * 240 / 480 = 29
        {600, 228},  // 90 deg at volume 100
        {1200, 128}, // 180 deg
        {1800, 28},  // 270 deg
    };
    for (const SampleCase& c : cases)
        EXPECT_EQ(s[c.t], c.value) << "sample " << c.t;

    // Negative values count by their size.
    RecordingPcm neg, pos;
    PlayTone(neg, -420, -102, -50, true);
    PlayTone(pos, 420, 102, 50, true);
    EXPECT_EQ(neg.writes[0].samples, pos.writes[0].samples);

    // Volume 0 plays silence; the most negative frequency finishes at once.
    RecordingPcm quiet, extreme;
    PlayTone(quiet, 420, 102, 0, false);
    EXPECT_EQ(quiet.writes[0].samples, std::vector<uint8_t>(4896, 128));
    EXPECT_TRUE(PlayTone(extreme, INT32_MIN, 50, 100, false));
    EXPECT_EQ(extreme.writes.size(), 1u);
}

TEST(PlayTone, TheSilentTailOfAShortLastBufferIsWrittenToo)
{
    RecordingPcm pcm;
    PlayTone(pcm, 420, 230, 50, false);
    ASSERT_EQ(pcm.writes.size(), 2u);
    const std::vector<uint8_t>& tail = pcm.writes[1].samples;
    // 11040 samples: 1440 of sound in the second buffer, the last fading
    // out, then 960 of silence.
    EXPECT_NE(tail[1000], 128);
    for (size_t i = 1440; i < 2400; ++i)
        ASSERT_EQ(tail[i], 128) << i;
}

struct FailureCase {
    const char* what;
    bool openOk, configureOk;
    long writeResult;
    int recoverResult;
    bool result;
    size_t writes;
    int drains, closes;
    std::vector<int> recovered;
};

TEST(PlayTone, DeviceFailures)
{
    const FailureCase cases[] = {
        {"no sound card", false, true, 0, 0, false, 0, 0, 0, {}},
        {"parameters refused: closed again", true, false, 0, 0, false, 0, 0, 1, {}},
        {"underruns repaired: every buffer written", true, true, -32, 0, true, 3, 1, 1, {-32, -32, -32}},
        {"an unrepaired write ends the tone, still drained and closed", true, true, -5, -5, true, 1, 1, 1, {-5}},
    };
    for (const FailureCase& c : cases) {
        RecordingPcm pcm;
        pcm.openOk = c.openOk;
        pcm.configureOk = c.configureOk;
        pcm.writeResult = c.writeResult;
        pcm.recoverResult = c.recoverResult;
        EXPECT_EQ(PlayTone(pcm, 420, 500, 50, true), c.result) << c.what;
        EXPECT_EQ(pcm.writes.size(), c.writes) << c.what;
        EXPECT_EQ(pcm.drains, c.drains) << c.what;
        EXPECT_EQ(pcm.closes, c.closes) << c.what;
        EXPECT_EQ(pcm.recovered, c.recovered) << c.what;
    }
}

struct LoopFixture {
    FakeClock clock;
    RecordingPcm pcm;
    BellRequests bells;
    std::atomic<uint8_t> volume{50};
    BellThread bell{bells, volume, pcm, clock};
    void Ring(int n)
    {
        for (int i = 0; i < n; ++i)
            bells.Ring();
    }
};

TEST(BellLoop, EachStepSoundsOnePendingBellAtTheCurrentVolume)
{
    LoopFixture f;
    EXPECT_FALSE(f.bell.SoundOne());
    EXPECT_EQ(f.pcm.opens, 0);

    f.Ring(3);
    EXPECT_TRUE(f.bell.SoundOne());
    EXPECT_EQ(f.bells.Pending(), 2);
    ASSERT_EQ(f.pcm.writes.size(), 1u);
    EXPECT_EQ(f.pcm.writes[0].frames, 4896u);
    EXPECT_EQ(f.pcm.writes[0].samples[480], 176); // volume 50

    // Volume 0: consumed without touching the device.
    f.volume = 0;
    EXPECT_TRUE(f.bell.SoundOne());
    EXPECT_EQ(f.bells.Pending(), 1);
    EXPECT_EQ(f.pcm.opens, 1);

    // No sound card: dropped, and the next bell tries again.
    f.volume = 100;
    f.pcm.openOk = false;
    EXPECT_TRUE(f.bell.SoundOne());
    EXPECT_EQ(f.bells.Pending(), 0);
    EXPECT_EQ(f.pcm.opens, 2);
    EXPECT_FALSE(f.bell.SoundOne());
}

// A device that cannot be had fails the bells waiting behind the first in
// the same way: they go with it, and the next bell tries a bell's length
// later, so a flood of bells without a sound card opens nothing per bell.
TEST(BellLoop, WithoutADeviceTheWaitingBellsAreDroppedWithTheFailedOne)
{
    struct Case {
        const char* what;
        bool openOk, configureOk;
    };
    const Case cases[] = {{"no sound card", false, true}, {"parameters refused", true, false}};
    for (const Case& c : cases) {
        LoopFixture f;
        f.pcm.openOk = c.openOk;
        f.pcm.configureOk = c.configureOk;
        f.Ring(16);
        const Tick start = f.clock.Now();
        EXPECT_TRUE(f.bell.SoundOne()) << c.what;
        EXPECT_EQ(f.bells.Pending(), 0) << c.what;
        EXPECT_EQ(f.pcm.opens, 1) << c.what;
        EXPECT_EQ(f.clock.Now() - start, Tick(BellThread::kDuration)) << c.what;
        EXPECT_FALSE(f.bell.SoundOne()) << c.what;

        // The device is back: the next bell sounds.
        f.pcm.openOk = f.pcm.configureOk = true;
        f.Ring(1);
        EXPECT_TRUE(f.bell.SoundOne()) << c.what;
        EXPECT_EQ(f.pcm.opens, 2) << c.what;
        EXPECT_EQ(f.pcm.writes.size(), 1u) << c.what;
    }
}

} // namespace
