#include "link/NetConnector.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/WakeEvent.h"

namespace halvix {

std::string NetFailureText(NetFailure failure, int detail)
{
    switch (failure) {
    case NetFailure::BadAddress: return "not an address of the form rfc2217://HOST:PORT or tcp://HOST:PORT";
    case NetFailure::System: return detail != 0 ? std::strerror(detail) : "unknown failure";
    case NetFailure::Resolve: return gai_strerror(detail);
    case NetFailure::TimedOut: return "no answer within " + std::to_string(NetConnector::kTimeLimitMs / 1000) + " s";
    case NetFailure::Closed: return "the server closed the connection";
    }
    return "unknown failure";
}

// Shared by the owner and the connecting thread, which may outlive the
// owner's interest (a name lookup that hangs): whoever comes last frees it.
struct NetConnector::Attempt {
    std::mutex m;
    bool done = false;
    bool cancelled = false;
    Result result;
    std::function<void()> notify; // cleared when the owner gives up
    WakeEvent cancel;
    NetAddress address;
    int timeLimitMs = kTimeLimitMs;
};

// The connecting threads and the attempt waiting for one of them.
struct NetConnector::Threads {
    mutable std::mutex m;
    int alive = 0;
    std::shared_ptr<Attempt> waiting;
    ConnectFunction connect;
};

namespace {

using SteadyMs = std::chrono::milliseconds;

int64_t NowMs()
{
    return std::chrono::duration_cast<SteadyMs>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One address: connects within the time left, unless given up. The
// connected descriptor, or -1 with why.
int ConnectOne(const addrinfo& ai, int cancelFd, int64_t deadline, NetConnector::Result& why)
{
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) {
        why = {-1, NetFailure::System, errno};
        return -1;
    }
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS) {
        why = {-1, NetFailure::System, errno};
        ::close(fd);
        return -1;
    }
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            why = {-1, NetFailure::TimedOut, 0};
            ::close(fd);
            return -1;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        const int n = ::poll(p, cancelFd >= 0 ? 2 : 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && (p[1].revents & POLLIN)) {
            ::close(fd);
            why = {-1, NetFailure::TimedOut, 0};
            return -1;
        }
        if (n > 0 && p[0].revents != 0)
            break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        why = {-1, NetFailure::System, err};
        ::close(fd);
        return -1;
    }
    // Typed keys and short answers (an ACK, a report) go out at once
    // rather than waiting to fill a segment.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

NetConnector::Result Connect(const NetAddress& address, int cancelFd, int timeLimitMs)
{
    const int64_t deadline = NowMs() + timeLimitMs;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(address.port);
    const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        if (rc == EAI_SYSTEM)
            return {-1, NetFailure::System, errno};
        return {-1, NetFailure::Resolve, rc};
    }
    NetConnector::Result why{-1, NetFailure::System, EHOSTUNREACH};
    int fd = -1;
    for (const addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = ConnectOne(*ai, cancelFd, deadline, why);
        if (why.failure == NetFailure::TimedOut)
            break;
    }
    ::freeaddrinfo(list);
    if (fd < 0)
        return why;
    return {fd, NetFailure::System, 0};
}

} // namespace

NetConnector::NetConnector(std::function<void()> notify, ConnectFunction connect)
    : notify_(std::move(notify)), threads_(std::make_shared<Threads>())
{
    threads_->connect = connect ? std::move(connect) : ConnectFunction(Connect);
}

NetConnector::~NetConnector() { Cancel(); }

void NetConnector::Start(const NetAddress& address, int timeLimitMs)
{
    Cancel();
    auto attempt = std::make_shared<Attempt>();
    attempt->notify = notify_;
    attempt->address = address;
    attempt->timeLimitMs = timeLimitMs;
    attempt_ = attempt;
    std::lock_guard<std::mutex> g(threads_->m);
    if (threads_->alive >= kMaxThreads) {
        // Only the newest attempt is wanted: an earlier one waiting was
        // given up by the Cancel above.
        threads_->waiting = attempt;
        return;
    }
    ++threads_->alive;
    // Detached: a name lookup cannot be interrupted, and nobody should wait
    // for one. The records live as long as either side needs them.
    std::thread(Run, threads_, attempt).detach();
}

void NetConnector::Run(std::shared_ptr<Threads> threads, std::shared_ptr<Attempt> attempt)
{
    while (attempt) {
        bool cancelled;
        {
            std::lock_guard<std::mutex> g(attempt->m);
            cancelled = attempt->cancelled;
        }
        if (!cancelled) {
            const Result r = threads->connect(attempt->address, attempt->cancel.Fd(), attempt->timeLimitMs);
            std::lock_guard<std::mutex> g(attempt->m);
            if (attempt->cancelled) {
                if (r.fd >= 0)
                    ::close(r.fd);
            } else {
                attempt->result = r;
                attempt->done = true;
                if (attempt->notify)
                    attempt->notify();
            }
        }
        // This thread takes the attempt that waited for one, if any.
        std::lock_guard<std::mutex> g(threads->m);
        attempt = std::move(threads->waiting);
        threads->waiting.reset();
        if (!attempt)
            --threads->alive;
    }
}

int NetConnector::ThreadsAlive() const
{
    std::lock_guard<std::mutex> g(threads_->m);
    return threads_->alive;
}

std::optional<NetConnector::Result> NetConnector::Take()
{
    const std::shared_ptr<Attempt> attempt = attempt_;
    if (!attempt)
        return std::nullopt;
    std::lock_guard<std::mutex> g(attempt->m);
    if (!attempt->done)
        return std::nullopt;
    attempt->done = false;
    attempt->cancelled = true; // nothing more comes of it
    attempt->notify = nullptr;
    attempt_.reset();
    return attempt->result;
}

void NetConnector::Cancel()
{
    const std::shared_ptr<Attempt> attempt = std::move(attempt_);
    if (!attempt)
        return;
    {
        std::lock_guard<std::mutex> g(threads_->m);
        if (threads_->waiting == attempt)
            threads_->waiting.reset();
    }
    {
        std::lock_guard<std::mutex> g(attempt->m);
        attempt->cancelled = true;
        attempt->notify = nullptr;
        if (attempt->done && attempt->result.fd >= 0) {
            ::close(attempt->result.fd);
            attempt->result.fd = -1;
        }
    }
    attempt->cancel.Signal();
}

} // namespace halvix
