#pragma once

#include "core/frame/EtherFrame.h"

#include <cstdint>
#include <string>

namespace provix {

// The relay of the capture helper. It keeps the adapter's packet sockets for the whole run and
// gives its client Unix channels only: each channel receives the frames of its role's socket in
// batches, and what a channel sends goes on the wire only when it is one of Provix's own frames
// (CheckOutgoingFrame). It allocates nothing once it runs, so it can run under a narrow system
// call filter.
struct BrokerSockets {
    int control = -1;    // the client's requests for channels; its closing ends the relay
    int discovery = -1;  // the packet sockets of the receiving roles
    int transfer = -1;
    int sender = -1;  // the packet socket frames go out on; it receives nothing
    MacAddress adapter_mac{};
};

struct BrokerEnd {
    enum class Why {
        ClientGone,       // the control channel closed: the normal end
        AdapterGone,      // the adapter was removed
        TooManyRefusals,  // a burst of frames that were not Provix's own
    };
    Why why = Why::ClientGone;
    std::string line;  // what happened, for the error stream
    std::uint64_t relayed = 0;
    std::uint64_t sent = 0;
    std::uint64_t refused = 0;
};

BrokerEnd RunBroker(const BrokerSockets& sockets);

// Frames refused within one second before the relay leaves: a client that keeps trying is not
// one of Provix's programs.
inline constexpr int kBrokerRefusalBurst = 32;

}  // namespace provix
