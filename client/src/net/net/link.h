// The link layer under a zone session: the encryption state, the sequencer and the packet counters, with the
// send operations (unreliable, reliable, large reliable, resends) and the handling of the packets that belong to
// reliable delivery and reassembly. The connection owns one link and the transport it sends through.
//
// Ownership: single-threaded. A link, its sequencer and its sink are used only by the thread that runs the
// connection.
#pragma once

#include "base/result.h"
#include "net/crypt.h"
#include "net/packet/core_packet.h"
#include "net/packet/errors.h"
#include "net/packet/sequencer.h"

#include <cstdint>
#include <span>
#include <string>
#include <system_error>

namespace quellix::net {

using packet::IncomingPacket;
using packet::OutgoingPacket;
using packet::ReassemblyError;
using packet::SendError;

/// The sending half of a transport: one datagram per call.
class DatagramSink {
public:
    virtual ~DatagramSink() = default;
    virtual Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) = 0;
};

class Link {
public:
    /// `transport` must outlive the link.
    explicit Link(DatagramSink& transport, packet::SequencerLimits limits = {},
        packet::GamePacketParser parse_game = packet::parse_s2c_packet);

    Link(Link const&) = delete;
    Link& operator=(Link const&) = delete;

    CryptState& crypt() { return m_crypt; }
    packet::Sequencer& sequencer() { return m_sequencer; }

    /// Datagrams handed to the transport, wrapping at 32 bits.
    uint32_t packets_sent() const { return m_packets_sent; }
    /// Datagrams received and decrypted, wrapping at 32 bits.
    uint32_t packets_received() const { return m_packets_received; }

    /// Sends one packet as it is, encrypted; the caller's packet stays plain. The sent counter grows whatever
    /// the transport answers.
    Result<void, SendError> send_unreliable(OutgoingPacket const& packet);

    /// Sends a payload of 1 to 514 bytes reliably. The packet stays in the resend list even when its first send
    /// fails. A packet the resend list has no room for is neither kept nor sent, and the result is success: the
    /// sequencer marks the list as overflowed, and the connection ends the session at its next poll.
    Result<void, SendError> send_reliable(OutgoingPacket const& payload, double now_ms);

    /// Sends a message reliably, in chunks of 512 bytes when it does not fit one reliable packet. A chunk whose
    /// send fails is logged and the rest still go; only an empty message or a failed single packet is an error.
    Result<void, SendError> send_large_reliable(std::span<uint8_t const> message, double now_ms);

    /// Sends again every reliable packet that is due, in order; the first failure ends the pass.
    Result<void, SendError> resend_due(double now_ms);

    /// Decrypts a received datagram (at most 520 bytes, as the transport reads it) in place and counts it.
    void decrypt_received(std::span<uint8_t> datagram);
    /// Counts a packet received plain (a stream chunk rebuilt from a WebTransport stream).
    void count_plain_received();

    /// Handles the packets of reliable delivery and reassembly: reliable (kept and acknowledged), acknowledgement,
    /// chunk pieces, stream pieces, clusters, and the zone's stream cancel and cancel acknowledgement. Any other
    /// packet is left to the caller. A chunked message or stream past the cap of its type is dropped and given
    /// back as the error, for the caller to report; a stream is also cancelled (00 0B sent reliably). The link
    /// goes on either way.
    Result<void, ReassemblyError> handle_link_packet(IncomingPacket const& packet, double now_ms);

    /// The client cancels the arriving stream: drops its bytes, ignores pieces until the zone acknowledges, and
    /// sends the cancel reliably.
    Result<void, SendError> cancel_stream(double now_ms);

private:
    void send_answer(OutgoingPacket const& packet);

    DatagramSink& m_transport;
    CryptState m_crypt;
    packet::Sequencer m_sequencer;
    uint32_t m_packets_sent { 0 };
    uint32_t m_packets_received { 0 };
};

/// The trace line of a sent packet, "Send [0, 3, ...]", its bytes as decimal numbers. The password of a login
/// packet, plain or inside a reliable packet, is never shown.
std::string format_sent_packet_trace(std::span<uint8_t const> packet);

}
