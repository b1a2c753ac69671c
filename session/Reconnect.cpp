#include "session/Reconnect.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

#include "link/NetAddress.h"

namespace halvix {

namespace {

bool NodeExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string RealPath(const std::string& path)
{
    char out[PATH_MAX];
    return ::realpath(path.c_str(), out) ? std::string(out) : std::string();
}

} // namespace

Reconnector::Reconnector(SerialPort& port, PortRoots roots) : port_(port), roots_(std::move(roots)) {}

void Reconnector::Connected()
{
    Link& link = port_.link();
    // Our own reconnection opens the node the stable name leads to: the
    // connection is still the one the user made.
    if (Waiting() || trying_)
        return;
    path_ = link.Path();
    reopened_.clear();
    baud_ = link.Baud();
    network_ = IsNetworkPath(path_);
    stable_ = network_ ? std::string() : StableDeviceName(path_, roots_);
}

bool Reconnector::TakeOver(const std::string& path)
{
    Link& link = port_.link();
    if (!Enabled || path.empty() || (path != path_ && path != reopened_) || !link.IsOffline())
        return false;
    link.SetWaitingFor(path_);
    // Nothing queued for the board that went goes to the one that comes.
    link.DiscardTx();
    const Tick now = link.clock().Now();
    gapMs_ = kFirstGapMs;
    nextTry_ = network_ ? now + Tick(gapMs_) : now;
    trying_ = false;
    return true;
}

void Reconnector::Stop()
{
    port_.link().SetWaitingFor({});
    if (trying_) {
        trying_ = false;
        port_.SetQuiet(false);
    }
}

std::string Reconnector::Candidate() const
{
    if (network_)
        return path_;
    // An adapter with a by-id name is known only by it: the node it left is
    // given to the next adapter plugged in, which is not ours.
    if (!stable_.empty())
        return NodeExists(stable_) ? RealPath(stable_) : std::string();
    return NodeExists(path_) ? path_ : std::string();
}

void Reconnector::Look()
{
    Link& link = port_.link();
    if (!Waiting()) {
        if (trying_)
            Stop();
        return;
    }
    const Tick now = link.clock().Now();
    if (trying_) {
        if (port_.Connecting())
            return;
        trying_ = false;
        port_.SetQuiet(false);
        port_.TakeQuietFailure();
        if (link.IsOnline()) {
            link.SetWaitingFor({});
            reopened_ = link.Path();
            return;
        }
        gapMs_ = std::min(gapMs_ * 2, kLongestGapMs);
        nextTry_ = now + Tick(gapMs_);
        return;
    }
    if (int64_t(now - nextTry_) < 0)
        return;
    const std::string candidate = Candidate();
    if (candidate.empty()) {
        nextTry_ = now + kLookMs;
        return;
    }
    const std::string waitingFor = link.WaitingFor();
    link.DiscardTx();
    port_.SetQuiet(true);
    trying_ = true;
    port_.OpenSerialPort(candidate, baud_, 8, 0, 1);
    // Opening closes what was there first, which ends no waiting of ours.
    link.SetWaitingFor(waitingFor);
    if (port_.Connecting())
        return; // a network attempt: its end is seen on a later tick
    trying_ = false;
    port_.SetQuiet(false);
    port_.TakeQuietFailure();
    if (link.IsOnline()) {
        link.SetWaitingFor({});
        reopened_ = link.Path();
        return;
    }
    // Not yet (permissions still being set, another program has it).
    nextTry_ = now + kLookMs;
}

} // namespace halvix
