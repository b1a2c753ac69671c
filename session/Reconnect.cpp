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

// A pseudo-terminal named by its own node, not through a link someone keeps
// pointing at the simulator of the day.
bool IsBarePseudoTerminal(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    return RealPath(path).rfind("/dev/pts/", 0) == 0;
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
    bare_ = !network_ && IsBarePseudoTerminal(path_);
    inWait_ = false;
    told_.clear();
}

bool Reconnector::TakeOver(const std::string& path)
{
    Link& link = port_.link();
    if (!Enabled || bare_ || path.empty() || (path != path_ && path != reopened_) || !link.IsOffline())
        return false;
    // A reconnection of ours that ended before it carried anything (a
    // server that accepts and closes, another user taking the port) was a
    // failed try: the gaps go on growing, and what was told stays told.
    const bool fruitless = InWait() && !link.CarriedData();
    if (!fruitless)
        told_.clear();
    inWait_ = true;
    waitsEndedAt_ = port_.WaitsEnded();
    link.SetWaitingFor(path_);
    // Nothing queued for the board that went goes to the one that comes.
    link.DiscardTx();
    const Tick now = link.clock().Now();
    gapMs_ = fruitless ? std::min(gapMs_ * 2, kLongestGapMs) : kFirstGapMs;
    nextTry_ = network_ ? now + Tick(gapMs_) : now;
    trying_ = false;
    return true;
}

bool Reconnector::FirstTelling(LinkError code, const std::string& device)
{
    if (!InWait() || (device != path_ && device != reopened_))
        return true;
    const std::pair<LinkError, std::string> failure{code, device};
    if (std::find(told_.begin(), told_.end(), failure) != told_.end())
        return false;
    told_.push_back(failure);
    return true;
}

void Reconnector::Stop()
{
    port_.link().SetWaitingFor({});
    inWait_ = false;
    told_.clear();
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
