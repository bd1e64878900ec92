// The link layer over a sequence of datagrams from the zone: each decrypted (most encrypted as the zone would,
// some raw), parsed, and handled as the connection handles it, with reliable ids, clusters, chunks and streams.
// What the layer holds stays within its limits after every datagram.
#include "net/link.h"
#include "net/packet/s2c.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"
#include "support/heap_peak.h"
#include "support/test_zone/zone_cipher.h"

#include <vector>

namespace quellix::fuzz {

namespace {

using P = net::IncomingPacket;

class DiscardingSink final : public net::DatagramSink {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const>) override { return {}; }
};

constexpr uint32_t WINDOW = 64;
constexpr std::size_t CAP = 64 * 1024;
constexpr uint32_t SERVER_KEY = 0x0C0F'FEE0;
constexpr std::size_t MAX_DATAGRAM_BYTES = 520;

}

QUELLIX_FUZZ_TARGET(link)
{
    DiscardingSink sink;
    test::ZoneCipher const zone(SERVER_KEY);
    // Counts from before the link is made, so that everything it holds counts (in the AddressSanitizer builds).
    HeapPeak const heap;
    net::Link link(sink, net::packet::SequencerLimits { WINDOW, CAP, CAP });
    link.crypt() = net::crypt_fresh_state(0u - SERVER_KEY);
    FUZZ_CHECK(net::crypt_init(link.crypt(), SERVER_KEY));
    // Kept payloads, the reassembly buffers (whose capacity may double), what one handled packet can queue, and
    // the client's own cancels in the resend list within its bounds; with room for the datagram being read.
    std::size_t const bound = 2 * WINDOW * (sizeof(net::packet::OutOfOrderEntry) + sizeof(uint32_t)) + 2 * 2 * CAP
        + 2 * CAP + MAX_DATAGRAM_BYTES * 64 + net::packet::RESEND_LIST_MAX_PACKETS * sizeof(net::packet::ReliableEntry)
        + 16 * 1024;

    FuzzInput fuzz(input);
    double now_ms = 0;
    while (!fuzz.empty()) {
        uint8_t const flags = fuzz.u8();
        auto const plain = fuzz.record(MAX_DATAGRAM_BYTES);
        now_ms += 1 + (flags >> 4);
        std::vector<uint8_t> datagram
            = (flags & 1) != 0 ? zone.encrypt(plain) : std::vector<uint8_t>(plain.begin(), plain.end());
        link.decrypt_received(datagram);
        for (auto packet = net::packet::parse_packet(datagram, net::packet::parse_s2c_packet);;
             packet = link.sequencer().next_ordered_packet()) {
            if (packet.is<P::Ignored>()) {
                if (!link.sequencer().has_ordered_packet())
                    break;
                continue;
            }
            if (!packet.is<P::Error>() && !packet.is<P::Game>())
                (void)link.handle_link_packet(packet, now_ms);
        }
        auto const& sequencer = link.sequencer();
        FUZZ_CHECK(sequencer.stream_bytes_received() <= CAP);
        FUZZ_CHECK(!sequencer.has_ordered_packet());
        FUZZ_CHECK(heap.held_bytes() <= static_cast<std::ptrdiff_t>(bound));
    }
}

}
