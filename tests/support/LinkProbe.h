// The tests' way to the link's raw state: setting up a state no verb leads
// to (a descriptor without an open, a stale heartbeat, a half-full ring) and
// looking at the I/O thread's own fields. Product code uses Link's verbs.
#pragma once
#include <string_view>

#include "link/Link.h"

namespace halvix {

struct LinkProbe {
    static LinkState& State(Link& link) { return link.state; }
    static const LinkState& State(const Link& link) { return link.state; }
    static RxRing& Rx(Link& link) { return link.rx; }
    static TxRing& Tx(Link& link) { return link.tx; }
    // Queues text as a send would, without its wait and its length limit.
    static void PutTx(Link& link, std::string_view text) { link.PutTx(text); }
};

} // namespace halvix
