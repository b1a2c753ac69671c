// Opening a TCP connection without making anyone wait: the name is resolved
// and the connection made on a thread of its own, with a time limit, and an
// attempt can be given up at any moment (DISCONNECT, a new connection, the
// window closing). The owner looks for the result when told (the notify
// callback, called on the connecting thread) or on its own ticks.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/NetAddress.h"

namespace halvix {

// Why a connection could not be made, as the error words carry it.
enum class NetFailure : int32_t {
    BadAddress = 1, // the path does not parse
    System = 2,     // detail: the errno of the socket, connect or read
    Resolve = 3,    // detail: the getaddrinfo code
    TimedOut = 4,
    Closed = 5,     // the server ended the connection
};

// "Connection refused", "Name or service not known", "no answer within 5 s".
std::string NetFailureText(NetFailure failure, int detail);

class NetConnector {
public:
    static constexpr int kTimeLimitMs = 5000;
    // Connecting threads alive at once, at most. A name lookup cannot be
    // interrupted and may hang well past the time limit; a reconnection
    // retrying a host that does not answer must not pile them up. An
    // attempt that finds them all busy waits for the first to end (the
    // owner's own time limit still applies to it).
    static constexpr int kMaxThreads = 4;

    struct Result {
        int fd = -1; // connected, non-blocking; -1 on failure
        NetFailure failure = NetFailure::System;
        int detail = 0;
    };

    // Resolves and connects, given up when cancelFd becomes readable; the
    // real one unless a test says otherwise.
    using ConnectFunction = std::function<Result(const NetAddress&, int cancelFd, int timeLimitMs)>;

    explicit NetConnector(std::function<void()> notify = {}, ConnectFunction connect = {});
    // Gives up an attempt still running.
    ~NetConnector();
    NetConnector(const NetConnector&) = delete;
    NetConnector& operator=(const NetConnector&) = delete;

    // Starts connecting (giving up any earlier attempt). The attempt's own
    // limit backs up the owner's: a name lookup cannot be interrupted, so
    // the owner also times the attempt with its clock and gives it up.
    void Start(const NetAddress& address, int timeLimitMs = kTimeLimitMs);
    // Whether an attempt was started and its result not yet taken.
    bool Running() const { return attempt_ != nullptr; }
    // The result once the attempt has ended (then it is no longer running).
    std::optional<Result> Take();
    // Gives the attempt up: a connection it makes later is closed unused.
    void Cancel();

    // Connecting threads alive now (for the tests).
    int ThreadsAlive() const;

private:
    struct Attempt;
    struct Threads;
    static void Run(std::shared_ptr<Threads> threads, std::shared_ptr<Attempt> attempt);
    std::shared_ptr<Attempt> attempt_;
    std::function<void()> notify_;
    // Shared with the threads, which may outlive this connector.
    std::shared_ptr<Threads> threads_;
};

} // namespace halvix
