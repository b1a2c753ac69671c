// libFuzzer target: the Telnet codec, fed what a hostile server might send.
//
// The first byte chooses the set-up: bit 0 opens the codec first (our
// requests outstanding), bit 1 cuts the rest into pieces of 1 to 4 bytes
// instead of 1 to 64, bit 2 runs the round trip on a codec that never
// negotiated (plain Telnet, CR NUL) instead of one ser2net has answered.
// The rest is the received stream. Checked each time:
// - decoding in one piece, in pieces and in place give the same data,
//   answers, option states and COM-PORT values;
// - the data is never longer than the input, the answers never longer
//   than one per option and side;
// - the same bytes as data to send come back unchanged through Encode and
//   Decode;
// - the link's wire over the codec, fed the stream in pieces with data
//   framed and sent a little at a time, never holds more than its bound of
//   bytes waiting to go out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/NetWire.h"
#include "link/TelnetCodec.h"

using namespace halvix;
using namespace halvix::telnet;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// memcmp, which must not be given the null data of an empty vector.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

bool SameState(const TelnetCodec& a, const TelnetCodec& b)
{
    for (int o = 0; o < 256; ++o)
        if (a.LocalEnabled(uint8_t(o)) != b.LocalEnabled(uint8_t(o)) ||
            a.RemoteEnabled(uint8_t(o)) != b.RemoteEnabled(uint8_t(o)))
            return false;
    for (int v = kServerOffset; v <= kServerOffset + kPurgeData; ++v)
        if (a.ServerValue(uint8_t(v)) != b.ServerValue(uint8_t(v)))
            return false;
    return a.ModemState() == b.ModemState() && a.ServerBaud() == b.ServerBaud();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    TelnetCodec whole, pieces, inPlace;
    if (mode & 1) {
        whole.Open(9600);
        pieces.Open(9600);
        inPlace.Open(9600);
    }

    std::vector<uint8_t> out1(size + 1), out2(size + 1);
    const size_t n1 = whole.Decode(data, size, out1.data());
    Check(n1 <= size);

    uint32_t seed = mode * 2654435761u ^ uint32_t(size);
    const uint32_t longest = (mode & 2) ? 4 : 64;
    size_t n2 = 0;
    for (size_t pos = 0; pos < size;) {
        seed = seed * 1103515245u + 12345u;
        size_t len = 1 + (seed >> 16) % longest;
        if (len > size - pos)
            len = size - pos;
        n2 += pieces.Decode(data + pos, len, out2.data() + n2);
        pos += len;
    }
    Check(n2 == n1 && SameBytes(out1.data(), out2.data(), n1));

    std::vector<uint8_t> buf(data, data + size);
    const size_t n3 = inPlace.Decode(buf.data(), buf.size(), buf.data());
    Check(n3 == n1 && SameBytes(out1.data(), buf.data(), n1));

    Check(SameState(whole, pieces) && SameState(whole, inPlace));
    const std::string r1 = whole.TakeReplies();
    Check(r1.size() <= TelnetCodec::kMaxReplyBytes && r1.size() % 3 == 0);
    Check(pieces.TakeReplies() == r1 && inPlace.TakeReplies() == r1);

    // The round trip.
    TelnetCodec rt;
    if (!(mode & 4)) {
        rt.Open(115200);
        const std::string greeting = std::string("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01") +
                                     "\xff\xfd" + std::string(1, '\0') + "\xff\xfb" + std::string(1, '\0') + "\xff\xfd\x2c";
        Check(rt.Decode(greeting).empty());
        rt.TakeReplies();
    }
    std::vector<uint8_t> encoded(2 * size + 1), decoded(2 * size + 1);
    const size_t ne = rt.Encode(data, size, encoded.data());
    Check(ne <= 2 * size);
    const size_t nd = rt.Decode(encoded.data(), ne, decoded.data());
    Check(nd == size && SameBytes(decoded.data(), data, size));
    Check(!rt.HasReplies());

    // The wire: what waits to be sent stays bounded whatever the server
    // sends and however slowly it reads.
    NetWire wire;
    wire.Begin(LineKind::Rfc2217, 9600);
    std::vector<uint8_t> piece;
    Tick now = 0;
    const uint8_t block[250] = {0xFF, 0x0D, 0x00, 0xFF};
    for (size_t pos = 0; pos < size;) {
        seed = seed * 1103515245u + 12345u;
        size_t len = 1 + (seed >> 16) % longest;
        if (len > size - pos)
            len = size - pos;
        piece.assign(data + pos, data + pos + len);
        Check(wire.Decode(piece.data(), len) <= len);
        pos += len;
        if (seed & 0x100)
            wire.Control(uint8_t(seed >> 24));
        now += seed % 100;
        wire.Pump(now);
        if (wire.Room())
            wire.Frame(block, sizeof block);
        wire.Sent(std::min<size_t>(wire.Pending(), (seed >> 9) % 16));
        Check(wire.Pending() <= NetWire::kOutLimit + TelnetCodec::kMaxReplyBytes + 2 * sizeof block +
                                    NetWire::kControlQueue * 7);
    }
    return 0;
}
