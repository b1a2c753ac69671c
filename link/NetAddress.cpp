/*
 * Turns a device path with a network scheme into a connection kind, host and port, or into nothing
 * when it is malformed. The scheme is taken off first and the rest split before the port's colon.
 * Both ways of splitting, with and without brackets, end in the same host and port checks.
 */
#include "link/NetAddress.h"

#include "platform/Decimal.h"

namespace halvix {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kTcpScheme = "tcp://";

} // namespace

bool IsNetworkPath(std::string_view path)
{
    return path.starts_with(kRfc2217Scheme) || path.starts_with(kTcpScheme);
}

std::optional<NetAddress> ParseNetAddress(std::string_view path)
{
    NetAddress a;
    if (path.starts_with(kRfc2217Scheme)) {
        a.kind = LineKind::Rfc2217;
        path.remove_prefix(kRfc2217Scheme.size());
    } else if (path.starts_with(kTcpScheme)) {
        a.kind = LineKind::RawTcp;
        path.remove_prefix(kTcpScheme.size());
    } else {
        return std::nullopt;
    }

    std::string_view host;
    std::string_view rest;
    if (path.starts_with('[')) {
        const size_t close = path.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = path.substr(1, close - 1);
        // The rest keeps its colon: "[::1]:23" gives host "::1" and rest ":23", while "[::1]"
        // leaves the rest empty and fails the colon check below.
        rest = path.substr(close + 1);
        if (host.find(':') == std::string_view::npos)
            return std::nullopt; // brackets hold an IPv6 address only
    } else {
        const size_t colon = path.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = path.substr(0, colon);
        rest = path.substr(colon);
        if (host.find(':') != std::string_view::npos)
            return std::nullopt; // an IPv6 address needs its brackets
    }
    if (host.empty() || host.find_first_of("/[] \t@") != std::string_view::npos)
        return std::nullopt;
    if (!rest.starts_with(':'))
        return std::nullopt;
    rest.remove_prefix(1);
    // Digits only, no sign or blanks: "tcp://h:+80" and "tcp://h:80 " are typos.
    if (rest.empty() || rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Five digits still allow 99999, so the range is checked before the cast; 65536 would
    // otherwise become port 0 in a uint16_t.
    const std::optional<int32_t> port = ParseDecimal(rest);
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    a.host = std::string(host);
    a.port = uint16_t(*port);
    return a;
}

} // namespace halvix
