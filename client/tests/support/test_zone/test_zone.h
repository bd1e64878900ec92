// A zone's side of the link layer, for tests: the key exchange (plain or encrypted), reliable packets with
// acknowledgements and resends, clusters, chunked messages and streams sent inside reliable packets. It is
// written from the packet tables and apart from the client's code, so that a fault cannot hide by being shared.
// It speaks through `ZoneDatagramOut` and hears through `receive_datagram`, so any datagram carrier serves.
#pragma once

#include "support/test_zone/zone_cipher.h"
#include "support/test_zone/zone_clock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

namespace quellix::test {

/// Where the zone's datagrams go.
class ZoneDatagramOut {
public:
    virtual ~ZoneDatagramOut() = default;
    virtual void send_to_client(std::span<uint8_t const> datagram) = 0;
};

struct TestZoneOptions {
    /// Answer the key request with the negated client key (encryption on) rather than the client key (off).
    bool encrypt { true };
    /// Reliable packets in flight at most.
    std::size_t send_window { 32 };
    /// A reliable packet not acknowledged after this long is sent again.
    double resend_after_ms { 250.0 };
    /// Acknowledge the client's reliable packets. A zone that never does still takes them in and answers them,
    /// and keeps talking: what a client must not let grow its resend list without end.
    bool acknowledge { true };
};

class TestZone {
public:
    TestZone(ZoneDatagramOut& out, TestZoneOptions options);

    /// One datagram from the client, as it arrived.
    void receive_datagram(std::span<uint8_t const> datagram, double now_ms);
    /// Resends what is overdue and sends queued reliable packets as the window allows. Nothing reliable goes out
    /// before the client has spoken after the key exchange, as a zone waits for the login.
    void tick(double now_ms);

    /// Queues a reliable payload (1 to 514 bytes).
    void send_reliable(std::vector<uint8_t> payload);
    /// Sends one packet at once, encrypted when the exchange turned encryption on.
    void send_unreliable(std::span<uint8_t const> packet);
    /// Packs `packets` (each 1 to 255 bytes) into one cluster, sent reliably or at once.
    void send_cluster(std::vector<std::vector<uint8_t>> const& packets, bool reliable);
    /// Queues a message as reliable chunk bodies of `piece_bytes` and a tail.
    void send_chunked(std::span<uint8_t const> message, std::size_t piece_bytes = 512);
    /// Queues a message as reliable stream pieces, each announcing the total.
    void send_stream(std::span<uint8_t const> message, std::size_t piece_bytes = 508);

    /// Answers the client's clock sync requests from `clock` (none: they go unanswered); `clock` must outlive the
    /// zone.
    void set_clock(ZoneClock const* clock) { m_clock = clock; }
    /// While silent the zone sends nothing at all; what it would have sent is lost, not queued.
    void set_silent(bool silent) { m_silent = silent; }
    /// Orders the client off: the core disconnect, sent at once.
    void send_disconnect();

    bool key_answered() const { return m_key_answered; }
    /// A packet of the client decrypted as its datagrams are (a file request carried on another stream).
    std::vector<uint8_t> decrypt(std::span<uint8_t const> packet) const { return m_cipher.decrypt(packet); }
    bool encryption_on() const { return m_cipher.on(); }
    uint32_t client_key() const { return m_client_key; }

    /// One game packet (or chunked message) of the client, as the zone read it out of its framing.
    struct ClientPacket {
        std::vector<uint8_t> bytes;
        /// It came inside a reliable packet (or as a chunked message).
        bool reliable { false };
    };
    /// Every game packet of the client, reliable or not, in the order the zone took them in: unwrapped from
    /// reliable packets, clusters and chunks.
    std::vector<ClientPacket> const& received_in_order() const { return m_in_order; }

    /// The client's reliable game packets and chunked messages, in the order the zone released them.
    std::vector<std::vector<uint8_t>> const& delivered() const { return m_delivered; }
    /// The client's unreliable game packets.
    std::vector<std::vector<uint8_t>> const& unreliable_received() const { return m_unreliable; }
    /// Every copy of a reliable packet from the client that had been received before.
    uint64_t duplicate_reliables() const { return m_duplicate_reliables; }
    uint64_t cancel_requests() const { return m_cancel_requests; }
    uint64_t resends() const { return m_resends; }
    bool client_disconnected() const { return m_client_disconnected; }
    /// Sync requests answered, and of those the precise ones.
    uint64_t sync_answers() const { return m_sync_answers; }
    uint64_t precise_sync_answers() const { return m_precise_sync_answers; }
    /// Nothing queued and nothing waiting for an acknowledgement.
    bool idle() const { return m_queue.empty() && m_in_flight.empty(); }

private:
    struct Queued {
        std::vector<uint8_t> payload;
        bool stream_piece;
    };
    struct InFlight {
        std::vector<uint8_t> packet;
        double sent_ms;
    };

    void send_now(std::span<uint8_t const> packet);
    void handle_packet(std::span<uint8_t const> packet);
    void handle_released(std::vector<uint8_t> const& payload);
    void handle_cluster(std::span<uint8_t const> cluster, bool reliable);
    void take_game_packet(std::span<uint8_t const> packet, bool reliable);

    void answer_sync(std::span<uint8_t const> request);

    ZoneDatagramOut& m_out;
    ZoneClock const* m_clock { nullptr };
    double m_now_ms { 0.0 };
    bool m_silent { false };
    uint64_t m_sync_answers { 0 };
    uint64_t m_precise_sync_answers { 0 };
    TestZoneOptions m_options;
    ZoneCipher m_cipher;
    uint32_t m_client_key { 0 };
    bool m_key_answered { false };
    bool m_client_confirmed { false };

    std::deque<Queued> m_queue;
    std::map<uint32_t, InFlight> m_in_flight;
    uint32_t m_next_send_id { 0 };

    std::map<uint32_t, std::vector<uint8_t>> m_waiting;
    uint32_t m_next_release_id { 0 };
    std::vector<uint8_t> m_chunk;

    std::vector<std::vector<uint8_t>> m_delivered;
    std::vector<std::vector<uint8_t>> m_unreliable;
    std::vector<ClientPacket> m_in_order;
    uint64_t m_duplicate_reliables { 0 };
    uint64_t m_cancel_requests { 0 };
    uint64_t m_resends { 0 };
    bool m_client_disconnected { false };
};

}
