#include "link/Link.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace halvix {

namespace {

// The wrap-around copies of both rings: n bytes at position at, the part
// that does not fit before the ring's end continuing at its start. Both
// return the position after the last byte.
template <size_t N>
uint32_t CopyIntoRing(std::array<uint8_t, N>& ring, uint32_t at, const uint8_t* from, size_t n)
{
    static_assert((N & (N - 1)) == 0, "ring sizes are powers of two");
    if (n == 0)
        return at;
    const size_t first = std::min(n, N - at);
    std::memcpy(ring.data() + at, from, first);
    std::memcpy(ring.data(), from + first, n - first);
    return uint32_t((at + n) & (N - 1));
}

template <size_t N>
uint32_t CopyFromRing(const std::array<uint8_t, N>& ring, uint32_t at, uint8_t* to, size_t n)
{
    static_assert((N & (N - 1)) == 0, "ring sizes are powers of two");
    if (n == 0)
        return at;
    const size_t first = std::min(n, N - at);
    std::memcpy(to, ring.data() + at, first);
    std::memcpy(to + first, ring.data(), n - first);
    return uint32_t((at + n) & (N - 1));
}

} // namespace

void PendingError::Post(LinkError code, std::string device, std::array<int32_t, 4> data)
{
    Record r{code, std::move(device), data};
    std::lock_guard<std::mutex> g(m_);
    if (std::find(q_.begin(), q_.end(), r) != q_.end())
        return;
    if (q_.size() >= kMaxPending)
        q_.pop_front();
    q_.push_back(std::move(r));
}

PendingError::Record PendingError::Take()
{
    std::lock_guard<std::mutex> g(m_);
    if (q_.empty())
        return {};
    Record out = std::move(q_.front());
    q_.pop_front();
    return out;
}

PendingError::Record PendingError::Peek() const
{
    std::lock_guard<std::mutex> g(m_);
    return q_.empty() ? Record{} : q_.front();
}

void PendingError::Drop(LinkError code, const std::string& device)
{
    std::lock_guard<std::mutex> g(m_);
    std::erase_if(q_, [&](const Record& r) { return r.ErrorCode == code && r.ErrorDevice == device; });
}

Link::Link(Clock& clock, EventHook processEvents)
    : clock_(clock), processEvents_(std::move(processEvents))
{
}

Link::~Link() = default;

void Link::MarkKeyTyped()
{
    const Tick now = clock_.Now();
    state.LastRxTime.store(now, std::memory_order_release);
    state.LastTxTime.store(now, std::memory_order_release);
}

void Link::RestartAges(Tick now)
{
    state.LastRxTime = now;
    state.LastTxTime = now;
    state.ConnectTime = now;
    state.ThreadHeartbeat = now;
}

bool Link::ParkGui(int32_t shownState)
{
    // Parked first, then the ring looked at; the I/O thread stores first,
    // then looks at the flag. With both orders sequentially consistent, at
    // least one side sees the other: no byte is left waiting unnoticed.
    guiParked_.store(true, std::memory_order_seq_cst);
    if (rx.RxWrite.load(std::memory_order_seq_cst) != rx.RxRead.load(std::memory_order_relaxed) ||
        state.ConnectionState.load(std::memory_order_seq_cst) != shownState) {
        guiParked_.store(false, std::memory_order_seq_cst);
        return false;
    }
    return true;
}

void Link::WakeGui()
{
    // Bytes are published with plain release stores; this makes their
    // publication part of the sequentially consistent order that ParkGui's
    // look at the ring takes part in. (The link state is stored that way
    // already.)
    rx.RxWrite.fetch_add(0, std::memory_order_seq_cst);
    if (!guiParked_.load(std::memory_order_seq_cst) || !guiParked_.exchange(false, std::memory_order_seq_cst))
        return;
    guiWake_.Signal();
}

void Link::WakeIo() { ioWake_.Signal(); }

void Link::WarmIo()
{
    // The flag first, then a look at whether the thread sleeps long; the
    // thread says it sleeps, then looks at the flag. One of the two sees
    // the other, so the call is never lost. A flag already set has done
    // its waking.
    if (warm_.exchange(true, std::memory_order_seq_cst))
        return;
    if (state.IoWaiting.load(std::memory_order_seq_cst))
        WakeIo();
}

uint32_t Link::TxQueued() const
{
    uint32_t w = tx.TxWrite.load(std::memory_order_relaxed);
    // Sequentially consistent: SendText's wait looks at it after raising
    // its flag (see there).
    uint32_t r = tx.TxRead.load(std::memory_order_seq_cst);
    return (w - r) & (kTxSize - 1);
}

bool Link::SendText(std::string_view text, int64_t maxWaitMs)
{
    const size_t n = std::min<size_t>(text.size(), 255);
    const Tick start = clock_.Now();
    // Accept only once the queue has almost drained, so the line never holds
    // more than a couple of texts and replies go out promptly. Each wait
    // lasts kDrainSliceMs at most, and ends as soon as the I/O thread has
    // written some of the queue, so a stream of replies (an ENQ on every
    // line) moves at the line's pace rather than a slice at a time.
    while (TxQueued() >= n + 16) {
        const int64_t left = maxWaitMs - ElapsedMs(start);
        if (left < 0)
            return false;
        txDrained_.Take();
        // Waiting first, then the queue looked at; the I/O thread moves the
        // queue first, then looks at the flag. One of the two sees the
        // other, so a write never goes unnoticed for the whole slice.
        txWaiting_.store(true, std::memory_order_seq_cst);
        if (TxQueued() >= n + 16)
            clock_.SleepMsOrWake(int(std::clamp<int64_t>(left, 1, kDrainSliceMs)), txDrained_.Fd());
        txWaiting_.store(false, std::memory_order_seq_cst);
    }
    PutTx(text.substr(0, n));
    return true;
}

void Link::PutTx(std::string_view text)
{
    const uint32_t w = tx.TxWrite.load(std::memory_order_relaxed);
    tx.TxWrite.store(CopyIntoRing(tx.data, w, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     std::memory_order_release);
    WakeIo();
}

void Link::StartReplies()
{
    repliesOpen_ = true;
    replyWaited_ = false;
    replyWaitLeftMs_ = kSendWaitMs;
}

bool Link::SendReply(std::string_view text)
{
    if (!repliesOpen_)
        return SendText(text);
    // An answer that cannot be queued in the tick's remaining wait is
    // dropped, as any text is after its wait; the later ones of the same
    // tick are not given a wait of their own.
    if (replyWaitLeftMs_ < 0)
        return false;
    const Tick t0 = clock_.Now();
    const bool queued = SendText(text, replyWaitLeftMs_);
    const int64_t spent = ElapsedMs(t0);
    if (spent > 0) {
        replyWaited_ = true;
        replyWaitLeftMs_ -= spent;
    }
    if (!queued) {
        replyWaited_ = true;
        replyWaitLeftMs_ = -1;
    }
    return queued;
}

bool Link::QueueTx(std::string_view text)
{
    if (size_t(kTxSize - 1 - TxQueued()) < text.size())
        return false;
    PutTx(text);
    return true;
}

bool Link::SendKeyText(std::string_view text)
{
    text = text.substr(0, std::min<size_t>(text.size(), 255));
    if (keyWaiting_) {
        // Typed while an earlier key waits: it goes out after that one.
        keyBacklog_.emplace_back(text);
        return true;
    }
    keyWaiting_ = true;
    const Tick start = clock_.Now();
    while (TxQueued() >= text.size() + 16 && ElapsedMs(start) <= kSendWaitMs) {
        if (processEvents_)
            processEvents_();
        clock_.SleepMs(5);
    }
    bool queued = QueueTx(text);
    for (const std::string& later : keyBacklog_)
        queued = QueueTx(later) && queued;
    keyBacklog_.clear();
    keyWaiting_ = false;
    return queued;
}

bool Link::RxEmpty() const
{
    return rx.RxWrite.load(std::memory_order_acquire) == rx.RxRead.load(std::memory_order_relaxed);
}

uint32_t Link::RxWaiting() const
{
    uint32_t w = rx.RxWrite.load(std::memory_order_acquire);
    uint32_t r = rx.RxRead.load(std::memory_order_relaxed);
    return (w - r) & (kRxSize - 1);
}

bool Link::TakeRxByte(uint8_t& b)
{
    uint32_t r = rx.RxRead.load(std::memory_order_relaxed);
    if (rxReadyKnown_ == 0) {
        rxReadyKnown_ = (rx.RxWrite.load(std::memory_order_acquire) - r) & (kRxSize - 1);
        if (rxReadyKnown_ == 0)
            return false;
    }
    b = rx.data[r];
    rx.RxRead.store((r + 1) & (kRxSize - 1), std::memory_order_release);
    --rxReadyKnown_;
    return true;
}

uint32_t Link::PeekRx(const uint8_t*& at)
{
    const uint32_t r = rx.RxRead.load(std::memory_order_relaxed);
    if (rxReadyKnown_ == 0)
        rxReadyKnown_ = (rx.RxWrite.load(std::memory_order_acquire) - r) & (kRxSize - 1);
    at = rx.data.data() + r;
    return std::min(rxReadyKnown_, kRxSize - r);
}

void Link::SkipRx(uint32_t n)
{
    const uint32_t r = rx.RxRead.load(std::memory_order_relaxed);
    rx.RxRead.store((r + n) & (kRxSize - 1), std::memory_order_release);
    rxReadyKnown_ -= n;
}

bool Link::ReadRxByte(uint8_t& b, int64_t timeout)
{
    b = 0;
    const Tick start = clock_.Now();
    if (timeout != 0 && RxEmpty()) {
        do {
            if (processEvents_)
                processEvents_();
        } while (RxEmpty() && ElapsedMs(start) <= timeout);
    }
    return TakeRxByte(b);
}

bool Link::WaitForRxByte(uint8_t value, int64_t timeout)
{
    const Tick start = clock_.Now();
    for (;;) {
        bool timedOut;
        do {
            if (processEvents_)
                processEvents_();
            timedOut = ElapsedMs(start) > timeout;
        } while (RxEmpty() && !timedOut);
        if (timedOut)
            return false;
        uint8_t b = 0;
        if (TakeRxByte(b) && b == value)
            return true;
    }
}

void Link::FlushRx()
{
    rx.RxRead.store(rx.RxWrite.load(std::memory_order_acquire), std::memory_order_release);
    rxReadyKnown_ = 0;
}

void Link::DiscardTx()
{
    tx.TxWrite.store(tx.TxRead.load(std::memory_order_acquire), std::memory_order_release);
}

void Link::AwaitIoPasses()
{
    const Tick start = clock_.Now();
    passesDone_.Take();
    state.IoCountdown.store(3, std::memory_order_release);
    // A quiet thread sleeps longer than a pass; this starts its passes now.
    WakeIo();
    // Asleep until the countdown's end wakes us: three passes take tens of
    // milliseconds, which a loop that only gave the core away spent busy.
    while (state.IoCountdown.load(std::memory_order_acquire) != 0 && ElapsedMs(start) <= kAwaitPassesMs) {
        const int64_t left = kAwaitPassesMs + 1 - ElapsedMs(start);
        clock_.SleepMsOrWake(int(std::clamp<int64_t>(left, 1, kAwaitSliceMs)), passesDone_.Fd());
        passesDone_.Take();
    }
}

void Link::PauseSerialIO()
{
    state.PauseIO.store(true, std::memory_order_release);
    AwaitIoPasses();
}

void Link::ResumeSerialIO() { state.PauseIO.store(false, std::memory_order_release); }

bool Link::StoreRx(uint8_t b)
{
    if (rxRoomKnown_ == 0) {
        rxRoomKnown_ = RxRoom();
        if (rxRoomKnown_ == 0)
            return false;
    }
    uint32_t w = rx.RxWrite.load(std::memory_order_relaxed);
    rx.data[w] = b;
    rx.RxWrite.store((w + 1) & (kRxSize - 1), std::memory_order_release);
    --rxRoomKnown_;
    state.RxTotal.store(state.RxTotal.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
}

void Link::StoreRxBlock(const uint8_t* block, size_t n)
{
    const uint32_t w = rx.RxWrite.load(std::memory_order_relaxed);
    rx.RxWrite.store(CopyIntoRing(rx.data, w, block, n), std::memory_order_release);
    rxRoomKnown_ = rxRoomKnown_ > n ? rxRoomKnown_ - uint32_t(n) : 0;
    // One writer (this thread): a plain add, no locked instruction.
    state.RxTotal.store(state.RxTotal.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

uint32_t Link::RxRoom() const
{
    uint32_t w = rx.RxWrite.load(std::memory_order_relaxed);
    uint32_t r = rx.RxRead.load(std::memory_order_acquire);
    return kRxSize - 1 - ((w - r) & (kRxSize - 1));
}

size_t Link::PeekTx(uint8_t* out, size_t max) const
{
    const uint32_t r = tx.TxRead.load(std::memory_order_relaxed);
    const uint32_t w = tx.TxWrite.load(std::memory_order_acquire);
    const size_t n = std::min<size_t>((w - r) & (kTxSize - 1), max);
    CopyFromRing(tx.data, r, out, n);
    return n;
}

void Link::AdvanceTx(size_t n)
{
    uint32_t r = tx.TxRead.load(std::memory_order_relaxed);
    tx.TxRead.store(uint32_t((r + n) & (kTxSize - 1)), std::memory_order_seq_cst);
    if (txWaiting_.load(std::memory_order_seq_cst) && txWaiting_.exchange(false, std::memory_order_seq_cst))
        txDrained_.Signal();
}

void Link::CountDownIo()
{
    uint8_t v = state.IoCountdown.load(std::memory_order_acquire);
    while (v > 0 && !state.IoCountdown.compare_exchange_weak(v, uint8_t(v - 1), std::memory_order_acq_rel)) {
    }
    if (v == 1)
        passesDone_.Signal();
}

} // namespace halvix
