// A TCP server on 127.0.0.1 (or ::1) that a test drives by hand: it accepts
// one connection at a time, reads what the client sent, and sends what the
// test says. It stands in for ser2net where the exact bytes matter.
#pragma once
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace halvix::test {

enum class Loopback { V4, V6 };

class ScriptedServer {
public:
    // backlog 0 with nobody accepting: after a connection or two the
    // kernel drops new attempts, which then hang (a server that does not
    // answer).
    // port 0: any free one.
    // V6 listens on ::1 alone; on a machine without an IPv6 loopback it
    // does not listen at all (Listening() says so, Failure() why).
    explicit ScriptedServer(int backlog = 4, int port = 0, Loopback on = Loopback::V4) : v6_(on == Loopback::V6)
    {
        listen_ = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_ < 0) {
            failure_ = errno;
            return;
        }
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage a{};
        socklen_t len;
        if (v6_) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_addr = in6addr_loopback;
            a6->sin6_port = htons(uint16_t(port));
            len = sizeof *a6;
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
            a4->sin_family = AF_INET;
            a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a4->sin_port = htons(uint16_t(port));
            len = sizeof *a4;
        }
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, backlog) != 0) {
            failure_ = errno;
            return;
        }
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(v6_ ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    ~ScriptedServer()
    {
        Drop();
        if (listen_ >= 0)
            ::close(listen_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    bool Listening() const { return port_ != 0; }
    // The errno of the socket, bind or listen that failed.
    int Failure() const { return failure_; }
    std::string Url(const char* scheme) const
    {
        return std::string(scheme) + (v6_ ? "://[::1]:" : "://127.0.0.1:") + std::to_string(port_);
    }
    // Closes the listening socket: a new connection is refused.
    void StopListening()
    {
        if (listen_ >= 0)
            ::close(listen_);
        listen_ = -1;
    }

    bool Accept(int ms = 10000)
    {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return conn_ >= 0;
    }
    bool Send(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    // Reads until n bytes have come (or the limit passes); what came.
    std::string Read(size_t n, int ms = 10000)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{conn_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) != 1)
                break;
            char buf[65536];
            const ssize_t got = ::recv(conn_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0)
                break;
            out.append(buf, size_t(got));
        }
        return out;
    }
    // Whatever has come within ms.
    std::string ReadFor(int ms) { return Read(size_t(1) << 30, ms); }
    // Ends the connection (the client sees the server close it).
    void Drop()
    {
        if (conn_ >= 0)
            ::close(conn_);
        conn_ = -1;
    }

private:
    bool v6_ = false;
    int failure_ = 0;
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

} // namespace halvix::test
