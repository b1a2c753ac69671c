// The state the serial I/O thread shares with the GUI thread: the two rings,
// the link state record and the deferred-error slot, with the operations
// every sender and reader goes through.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/WakeEvent.h"

namespace halvix {

enum ConnState : int32_t { Offline = 0, Online = 2 };

constexpr uint32_t kRxSize = 262144;
constexpr uint32_t kTxSize = 16384;

// Single producer (the I/O thread), single consumer (the GUI thread). The
// two positions sit in cache lines of their own: in a flood both threads
// move theirs on every byte, and sharing one line made each byte a transfer
// of that line between the cores.
struct RxRing {
    std::array<uint8_t, kRxSize> data{};
    alignas(64) std::atomic<uint32_t> RxWrite{0};
    alignas(64) std::atomic<uint32_t> RxRead{0};
};

// Single producer (the GUI thread), single consumer (the I/O thread).
struct TxRing {
    std::array<uint8_t, kTxSize> data{};
    std::atomic<uint32_t> TxWrite{0};
    std::atomic<uint32_t> TxRead{0};
};

// Which device call is in progress (0 = none).
enum DeviceCallCode : int32_t {
    CallNone = 0, CallClose = 1, CallOpen = 2, CallIoctl = 3, CallFlush = 4,
    CallSetAttr = 5, CallRead = 6, CallWrite = 7,
};

struct LinkState {
    std::atomic<int32_t> ConnectionState{Offline};
    std::atomic<int32_t> DeviceHandle{-1};
    // Written only while the I/O thread cannot be using it (see CloseSerialPort).
    std::string DevicePath;
    std::atomic<int32_t> DeviceBaud{0};
    std::atomic<Tick> ConnectTime{0};
    std::atomic<Tick> LastRxTime{0};
    std::atomic<Tick> LastTxTime{0};
    std::atomic<Tick> ThreadHeartbeat{0};
    // The I/O thread sleeps until an event needs it (a quiet line, offline).
    std::atomic<bool> IoWaiting{false};
    std::atomic<int32_t> DeviceCall{CallNone};
    std::atomic<bool> ReadBusy{false};
    std::atomic<bool> WriteBusy{false};
    std::atomic<bool> PauseIO{false};
    std::atomic<uint8_t> IoCountdown{0};
    std::atomic<int32_t> PendingLines{0};
};

// The deferred failures, waiting for the GUI thread to show them. Posting
// and taking are each one step under the lock. Each failure is shown once,
// in the order posted: a failure that is already waiting is not queued
// again, and beyond kMaxPending the oldest gives way.
class PendingError {
public:
    struct Record {
        int32_t ErrorCode = 0;
        std::string ErrorDevice;
        std::array<int32_t, 4> ErrorData{};
        bool operator==(const Record&) const = default;
    };
    static constexpr size_t kMaxPending = 8;
    void Post(int32_t code, std::string device = {}, std::array<int32_t, 4> data = {});
    // Takes the oldest waiting failure (code 0 when none waits).
    Record Take();
    // The oldest without taking it (for tests and for a quick look).
    Record Peek() const;
    // Forgets the waiting failures with this code and device.
    void Drop(int32_t code, const std::string& device);

private:
    mutable std::mutex m_;
    std::deque<Record> q_;
};

class Link {
public:
    Link(Clock& clock, EventHook processEvents);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    Clock& clock() { return clock_; }
    void SetEventHook(EventHook h) { processEvents_ = std::move(h); }

    int64_t ElapsedMs(Tick since) const { return int64_t(clock_.Now() - since); }
    // The I/O thread has not finished a pass for more than limitMs and is
    // not merely asleep waiting for something to do: it is stuck, in a
    // device call most likely.
    bool IoStalled(int64_t limitMs) const
    {
        if (state.IoWaiting.load(std::memory_order_acquire))
            return false;
        return ElapsedMs(state.ThreadHeartbeat.load(std::memory_order_acquire)) > limitMs;
    }
    bool IsOnline() const { return state.ConnectionState.load(std::memory_order_acquire) == Online; }

    // GUI thread.
    // Queues text once the queue has almost drained, waiting for that at
    // most maxWaitMs (the queue rule's 200 ms unless told otherwise); false
    // when the text could not be queued in time and was dropped.
    bool SendText(std::string_view text, int64_t maxWaitMs = kSendWaitMs);
    static constexpr int64_t kSendWaitMs = 200;

    // Answers to the device (ACK to ENQ, reports) produced while a receive
    // tick drains the ring. The answers of one tick share one wait of
    // kSendWaitMs, so a device that stops reading while it keeps asking
    // costs the window one wait per tick, not one per question. Outside a
    // tick an answer waits as SendText does.
    void StartReplies();
    void EndReplies() { repliesOpen_ = false; }
    bool SendReply(std::string_view text);
    // Whether an answer had to wait since the last look (the tick then
    // checks its own time budget at once).
    bool TakeReplyWaited() { return std::exchange(replyWaited_, false); }
    // Typed key text. Waits as SendText does, but with the window's events
    // processed; keys typed during the wait line up behind this one. What the
    // wait could not queue is queued anyway while the ring has room, so no
    // key is lost when the device stops reading for a while.
    bool SendKeyText(std::string_view text);
    bool ReadRxByte(uint8_t& b, int64_t timeout);
    bool WaitForRxByte(uint8_t value, int64_t timeout);
    void FlushRx();
    void DiscardTx();
    void AwaitIoPasses();
    void PauseSerialIO();
    void ResumeSerialIO();
    bool TakeRxByte(uint8_t& b);
    bool RxEmpty() const;
    uint32_t RxWaiting() const;
    uint32_t TxQueued() const;

    // Ends the I/O thread's sleep so a pass starts at once (SendText does
    // this for every text it queues).
    void WakeIo();
    // The descriptor the I/O thread sleeps on, and the step that clears it
    // at the start of each pass.
    int WakeFd() const { return ioWake_.Fd(); }
    void TakeWake() { ioWake_.Take(); }
    // The user is at the window (a key, the mouse, focus) or connected:
    // the I/O thread, if it sleeps long on a quiet line, goes back to its
    // regular passes for a while, so the next key is written without
    // waiting for a processor to wake from a long sleep.
    void WarmIo();
    // I/O thread: whether WarmIo was called since the last look.
    bool TakeWarm() { return warm_.exchange(false, std::memory_order_acq_rel); }
    bool WarmPending() const { return warm_.load(std::memory_order_seq_cst); }

    // The GUI thread's receive tick slows down on a quiet line. Before it
    // does it parks: from then on the I/O thread's next input (or failure)
    // makes GuiWakeFd readable, so the tick can start again at once.
    // Returns false, and does not park, when bytes wait already or the link
    // state is no longer the one the tick showed.
    bool ParkGui(int32_t shownState);
    void UnparkGui() { guiParked_.store(false, std::memory_order_seq_cst); }
    int GuiWakeFd() const { return guiWake_.Fd(); }
    void TakeGuiWake() { guiWake_.Take(); }

    // I/O thread.
    // Called after storing input or taking the link offline.
    void WakeGui();
    bool StoreRx(uint8_t b);
    // How many more bytes the receive ring takes before it is full.
    uint32_t RxRoom() const;
    // Copies up to max queued bytes from TxRead without consuming them.
    size_t PeekTx(uint8_t* out, size_t max) const;
    void AdvanceTx(size_t n);
    // The I/O thread's end-of-pass countdown step.
    void CountDownIo();

    RxRing rx;
    TxRing tx;
    LinkState state;
    PendingError error;

private:
    bool QueueTx(std::string_view text); // all of it if the ring has room
    Clock& clock_;
    EventHook processEvents_;
    bool repliesOpen_ = false;
    bool replyWaited_ = false;
    int64_t replyWaitLeftMs_ = 0;
    bool keyWaiting_ = false;
    std::vector<std::string> keyBacklog_; // keys typed during a key's wait
    WakeEvent ioWake_;
    WakeEvent guiWake_;
    // SendText waits for the queue to drain: the I/O thread's writes end
    // the wait early.
    WakeEvent txDrained_;
    std::atomic<bool> txWaiting_{false};
    std::atomic<bool> guiParked_{false};
    std::atomic<bool> warm_{false};
    // What each side last learnt of the other's position, so a byte moved
    // reads the other side's cache line only when this runs out: bytes
    // known to be waiting (GUI thread only) and free places known to be
    // there (I/O thread only). Each can only be less than the truth, since
    // the other side only ever adds to it.
    alignas(64) uint32_t rxReadyKnown_ = 0;
    alignas(64) uint32_t rxRoomKnown_ = 0;
};

} // namespace halvix
