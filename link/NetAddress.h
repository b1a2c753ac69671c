// The network ports a device path may name instead of a device node:
// rfc2217://HOST:PORT (Telnet with the COM-PORT-OPTION) and tcp://HOST:PORT
// (the bytes as they are). HOST is a name, an IPv4 address or an IPv6
// address in brackets.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvix {

// How the link's bytes travel: a local device, or one of the two network
// kinds.
enum class LineKind : int32_t { Device = 0, RawTcp = 1, Rfc2217 = 2 };

struct NetAddress {
    LineKind kind = LineKind::RawTcp;
    std::string host; // without the brackets of an IPv6 literal
    uint16_t port = 0;
};

// Whether the path starts like a network port ("rfc2217://", "tcp://"); such
// a path is never opened as a file, even when it does not parse.
bool IsNetworkPath(std::string_view path);

// The address, or none when the path is not a well-formed network port (no
// host, a port outside 1..65535, an unclosed bracket, anything after the
// port).
std::optional<NetAddress> ParseNetAddress(std::string_view path);

} // namespace halvix
