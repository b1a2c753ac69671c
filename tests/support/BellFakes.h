// A sound device that records what a tone would play instead of playing it.
#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "term/Bell.h"

namespace halvix::test {

class RecordingPcm final : public PcmSink {
public:
    struct WriteCall {
        std::vector<uint8_t> samples; // the frames handed over
        size_t frames = 0;
    };

    bool Open() override
    {
        if (onOpen)
            onOpen();
        std::lock_guard<std::mutex> g(m_);
        ++opens;
        return openOk;
    }
    bool Configure(const PcmParams& p) override
    {
        std::lock_guard<std::mutex> g(m_);
        params.push_back(p);
        return configureOk;
    }
    long Write(const uint8_t* samples, size_t frames) override
    {
        std::lock_guard<std::mutex> g(m_);
        writes.push_back({std::vector<uint8_t>(samples, samples + frames), frames});
        return writeResult != 0 ? writeResult : long(frames);
    }
    int Recover(int err) override
    {
        std::lock_guard<std::mutex> g(m_);
        recovered.push_back(err);
        return recoverResult;
    }
    void Drain() override
    {
        std::lock_guard<std::mutex> g(m_);
        ++drains;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> g(m_);
        ++closes;
    }

    size_t WriteCount()
    {
        std::lock_guard<std::mutex> g(m_);
        return writes.size();
    }
    int Opens()
    {
        std::lock_guard<std::mutex> g(m_);
        return opens;
    }

    // Runs at every open (before anything is recorded); it may block, as a
    // busy or stuck sound device does.
    std::function<void()> onOpen;
    // What the device answers.
    bool openOk = true;
    bool configureOk = true;
    long writeResult = 0; // 0: every frame accepted; negative: that error
    int recoverResult = 0;

    // What was asked of it.
    int opens = 0;
    int drains = 0;
    int closes = 0;
    std::vector<PcmParams> params; // one entry per Configure
    std::vector<WriteCall> writes;
    std::vector<int> recovered;

private:
    std::mutex m_;
};

} // namespace halvix::test
