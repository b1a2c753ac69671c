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

#include "link/LinkError.h"
#include "link/NetWire.h"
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
    // Data bytes stored in the receive ring since the start, and how many
    // had been when the device was opened.
    std::atomic<uint64_t> RxTotal{0};
    std::atomic<uint64_t> RxAtConnect{0};
};

// Names the device call in progress for as long as the call lasts, so a
// stuck I/O thread can say where it is stuck (the busy message).
class DeviceCallScope {
public:
    DeviceCallScope(LinkState& s, DeviceCallCode call) : s_(s) { s_.DeviceCall.store(call); }
    ~DeviceCallScope() { s_.DeviceCall.store(CallNone); }
    DeviceCallScope(const DeviceCallScope&) = delete;
    DeviceCallScope& operator=(const DeviceCallScope&) = delete;

private:
    LinkState& s_;
};

// Raises a read or write phase's busy flag (ReadBusy, WriteBusy) for as long
// as it lives.
class BusyScope {
public:
    explicit BusyScope(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true, std::memory_order_release); }
    ~BusyScope() { flag_.store(false, std::memory_order_release); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

// The deferred failures, waiting for the GUI thread to show them. Posting
// and taking are each one step under the lock. Each failure is shown once,
// in the order posted: a failure that is already waiting is not queued
// again, and beyond kMaxPending the oldest gives way.
class PendingError {
public:
    struct Record {
        LinkError ErrorCode = LinkError::None;
        std::string ErrorDevice;
        std::array<int32_t, 4> ErrorData{};
        bool operator==(const Record&) const = default;
    };
    static constexpr size_t kMaxPending = 8;
    void Post(LinkError code, std::string device = {}, std::array<int32_t, 4> data = {});
    // Takes the oldest waiting failure (LinkError::None when none waits).
    Record Take();
    // The oldest without taking it (for tests and for a quick look).
    Record Peek() const;
    // Forgets the waiting failures with this code and device.
    void Drop(LinkError code, const std::string& device);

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

    // The link state, as the GUI thread and the tools see it.
    // Online, Offline, or (in tests) a value in between.
    int32_t Connection() const { return state.ConnectionState.load(std::memory_order_acquire); }
    bool IsOnline() const { return Connection() == Online; }
    bool IsOffline() const { return Connection() == Offline; }
    // Stops every use of the device at once, ahead of closing it (the
    // window going away).
    void MarkOffline() { state.ConnectionState.store(Offline, std::memory_order_release); }
    // Online with no device behind it: a receive path fed by hand
    // (halvix-replay, fuzzing) answers the device as it would when connected.
    void MarkOnline() { state.ConnectionState.store(Online, std::memory_order_release); }
    // The open descriptor (-1 when none), the device's path and its rate.
    int Handle() const { return state.DeviceHandle.load(std::memory_order_acquire); }
    const std::string& Path() const { return state.DevicePath; }
    int32_t Baud() const { return state.DeviceBaud.load(std::memory_order_acquire); }
    // How long `bytes` take on the line at that rate (ten bits a byte:
    // start, eight data, stop), in ms rounded up; 0 when no rate is known.
    // At 50 baud one byte takes 200 ms.
    int64_t LineMs(size_t bytes) const
    {
        const int64_t baud = Baud();
        return baud <= 0 ? 0 : (int64_t(bytes) * 10000 + baud - 1) / baud;
    }
    // When the device was opened, when bytes last came and went, and when
    // the I/O thread last finished a pass.
    Tick ConnectedSince() const { return state.ConnectTime.load(std::memory_order_acquire); }
    Tick LastRx() const { return state.LastRxTime.load(std::memory_order_acquire); }
    Tick LastTx() const { return state.LastTxTime.load(std::memory_order_acquire); }
    Tick Heartbeat() const { return state.ThreadHeartbeat.load(std::memory_order_acquire); }
    // Whether the connection (the open one, or the last one once closed)
    // brought any data: a server that accepts and closes at once did not.
    bool CarriedData() const
    {
        return state.RxTotal.load(std::memory_order_acquire) != state.RxAtConnect.load(std::memory_order_acquire);
    }
    // A key typed offline is echoed to the screen: both ages start again.
    void MarkKeyTyped();
    // Every age counts from now (the window's first activation).
    void RestartAges(Tick now);
    // The device call the I/O thread is in, and whether it is in its read
    // or its write phase: where it is stuck, when it is.
    DeviceCallCode CallInProgress() const { return DeviceCallCode(state.DeviceCall.load()); }
    bool ReadBusy() const { return state.ReadBusy.load(std::memory_order_acquire); }
    bool WriteBusy() const { return state.WriteBusy.load(std::memory_order_acquire); }
    // PauseSerialIO holds the I/O thread's passes until ResumeSerialIO.
    bool Paused() const { return state.PauseIO.load(std::memory_order_acquire); }
    // Lines a paste has sent whose echo (an LF) has not come back yet; the
    // I/O thread counts them down as the LFs arrive.
    int32_t LinesAwaitingEcho() const { return state.PendingLines.load(std::memory_order_relaxed); }
    void LineSent() { state.PendingLines.fetch_add(1, std::memory_order_relaxed); }
    void ForgetLinesAwaitingEcho() { state.PendingLines.store(0, std::memory_order_relaxed); }

    // GUI thread.
    // Queues text once the queue has almost drained, waiting for that at
    // most maxWaitMs (kSendWaitMs unless told otherwise); false when the
    // text could not be queued in time and was dropped.
    bool SendText(std::string_view text, int64_t maxWaitMs = kSendWaitMs);
    static constexpr int64_t kSendWaitMs = 200;
    // The longest single sleep of that wait; a write by the I/O thread ends
    // it sooner.
    static constexpr int kDrainSliceMs = 20;
    // How long AwaitIoPasses waits for its passes at most, and its longest
    // single sleep (the countdown's end ends it sooner).
    static constexpr int64_t kAwaitPassesMs = 300;
    static constexpr int kAwaitSliceMs = 5;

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
    // The bytes that can be taken at once without passing the ring's end:
    // their count, and *at pointing to the first. SkipRx(n) then takes the
    // first n of them (n no more than the count).
    uint32_t PeekRx(const uint8_t*& at);
    void SkipRx(uint32_t n);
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
    // Stores a block the ring has room for (RxRoom() at least n).
    void StoreRxBlock(const uint8_t* block, size_t n);
    // How many more bytes the receive ring takes before it is full.
    uint32_t RxRoom() const;
    // Copies up to max queued bytes from TxRead without consuming them.
    size_t PeekTx(uint8_t* out, size_t max) const;
    void AdvanceTx(size_t n);
    // The I/O thread's end-of-pass countdown step.
    void CountDownIo();

    PendingError error;
    // What a network port adds: the line's kind, the Telnet framing, the
    // in-band modem commands.
    NetWire net;

    // GUI thread: DTR/RTS (telnet::kControl*) and a break for an rfc2217://
    // port, sent ahead of the data queued after them.
    void SendControl(uint8_t value)
    {
        net.Control(value);
        WakeIo();
    }
    void SendBreak()
    {
        net.Break();
        WakeIo();
    }

    // GUI thread: the network port being connected to (an empty path when
    // none), since when and for how long at most. The link is offline
    // meanwhile; the window shows the attempt and DISCONNECT ends it.
    struct ConnectAttempt {
        std::string path;
        Tick start = 0;
        int limitMs = 0;
    };
    const ConnectAttempt& Attempt() const { return attempt_; }
    // GUI thread: the device a vanished connection waits for to come back
    // (empty when none). The link is offline meanwhile.
    const std::string& WaitingFor() const { return waitingFor_; }
    bool Waiting() const { return !waitingFor_.empty(); }
    void SetWaitingFor(std::string path) { waitingFor_ = std::move(path); }
    bool Attempting() const { return !attempt_.path.empty(); }
    void SetAttempt(ConnectAttempt a) { attempt_ = std::move(a); }

private:
    // The port opens and closes the device and the I/O thread runs it: both
    // work on the state record directly. Tests reach it through LinkProbe
    // (tests/support/LinkProbe.h).
    friend class SerialPort;
    friend class SerialThread;
    friend struct LinkProbe;

    RxRing rx;
    TxRing tx;
    LinkState state;

    bool QueueTx(std::string_view text); // all of it if the ring has room
    // Copies text into the transmit ring, publishes it and wakes the I/O
    // thread; the caller has made sure it fits.
    void PutTx(std::string_view text);
    Clock& clock_;
    EventHook processEvents_;
    ConnectAttempt attempt_;
    std::string waitingFor_;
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
    // The I/O thread's countdown has reached 0 (AwaitIoPasses sleeps on it).
    WakeEvent passesDone_;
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
