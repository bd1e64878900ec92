// One server packet, as the sequencer hands it over (a whole datagram or a reassembled message): parsed into its
// record, with what the parse holds bounded by the packet's length.
#include "net/packet/s2c.h"
#include "support/fuzz_target.h"
#include "support/heap_peak.h"

namespace quellix::fuzz {

namespace {

// The fixed parts of a packet record (a title, a boxed record) beside what grows with the length.
constexpr std::size_t FIXED_ALLOWANCE_BYTES = 4096;

}

QUELLIX_FUZZ_TARGET(server_packet)
{
    HeapPeak const heap;
    {
        auto const parsed = net::packet::parse_s2c_packet(input);
        (void)parsed;
    }
    FUZZ_CHECK(
        heap.peak_bytes() <= FIXED_ALLOWANCE_BYTES + net::packet::MAX_PARSED_BYTES_PER_PACKET_BYTE * input.size());
}

}
