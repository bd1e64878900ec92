// The test zone on 127.0.0.1: the link layer of TestZone with its clock answers, a seeded loss of datagrams
// either way, and a small arena to serve: the settings record, one map listed in the map information and sent
// as a stream when the client asks for it, and security requests whose answers it checks with checksums of its
// own. Its datagrams go over a real UDP socket, or over another carrier (a WebTransport session, which also
// carries the files on a stream of its own). It runs on the test's thread, on the time the test gives it.
#pragma once

#include "support/test_zone/test_zone.h"
#include "support/test_zone/zone_clock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quellix::test {

struct UdpZoneOptions {
    TestZoneOptions link {};
    /// Chance that a datagram is lost, either way.
    double loss { 0.0 };
    uint64_t seed { 1 };
    /// The zone's clock against the test's time.
    double clock_offset_ms { 0.0 };
    double clock_drift_ppm { 0.0 };
    /// The map file goes out deflated (zlib), as a zone sends it, rather than as the level file itself.
    bool deflate_map { false };
};

/// A player of the zone's arena, as its entering record describes it.
struct ZonePlayer {
    uint16_t id { 0 };
    std::string name;
    /// 1 to 8, 9 to spectate.
    uint8_t ship { 9 };
    uint16_t frequency { 0 };
    /// The zone's bot flag (bit 7 of the record's last byte).
    bool bot { false };
};

/// What the zone answers to the client's arena login: the own id, the players already there (the own record
/// first), the settings when set, and the map information.
struct ZoneArena {
    ZonePlayer own;
    std::vector<ZonePlayer> others;
};

/// A crowded arena's list: `count` players from `first_id` on, named "Crowd 1", "Crowd 2" and so on, in every ship
/// and spectating, on ten teams. They are listed only: they neither fly nor report.
std::vector<ZonePlayer> zone_crowd(uint16_t first_id, std::size_t count);

// Server packets as the zone writes them.
std::vector<uint8_t> zone_own_id_packet(uint16_t id);
std::vector<uint8_t> zone_entering_packet(std::span<ZonePlayer const> players);
std::vector<uint8_t> zone_leaving_packet(uint16_t id);
/// The extra data's fields after the energy: what a zone shows a spectator of the pilot it watches.
struct ZoneExtraItems {
    uint16_t latency_ticks { 0 };
    uint16_t timer { 0 };
    /// Shields and super, then seven 4-bit counts (bursts, repels, thors, bricks, decoys, rockets, portals).
    uint32_t item_word { 0 };
};
/// Type 5 at (x, y) pixels with velocity, stamped with the low 16 bits of `time`, facing `rotation` (0 to 39,
/// clockwise from up) and firing what `weapon` describes (the weapon word; 0 fires nothing); with `energy`, the
/// extra data's energy follows, alone or, with `items`, with the rest of the extra data.
std::vector<uint8_t> zone_large_position_packet(uint16_t id, uint32_t time, uint16_t x, uint16_t y, int16_t velocity_x,
    int16_t velocity_y, uint16_t weapon = 0, uint8_t rotation = 0, std::optional<uint16_t> energy = std::nullopt,
    std::optional<ZoneExtraItems> items = std::nullopt);
/// Type 57, the small batched positions: one 10-byte record for each id, standing still at the map's corner (51 fill
/// a packet).
std::vector<uint8_t> zone_small_batch_packet(std::span<uint8_t const> ids);
std::vector<uint8_t> zone_chat_packet(uint8_t chat_type, uint16_t sender, std::string const& text);
std::vector<uint8_t> zone_ship_change_packet(uint16_t id, uint8_t ship, uint16_t frequency);

/// An arena of the zone's arena list: its name, its players (at most 32,767 are told), and whether the player asking
/// is in it.
struct ZoneArenaEntry {
    std::string name;
    uint16_t players { 0 };
    bool current { false };
};
/// True for the chat packet (type 6) of the line a zone answers with its arena list, "?arena".
bool asks_for_arena_list(std::span<uint8_t const> chat_packet);
/// Type 47, the arena list: each arena's name and NUL, then its player count, negative for the arena the player is
/// in.
std::vector<uint8_t> zone_arena_list_packet(std::span<ZoneArenaEntry const> arenas);
/// The standard CRC-32 of the bytes.
uint32_t zone_crc32(std::span<uint8_t const> bytes);

/// The seeds a zone holds for its arena, with its tick when it drew them.
struct ZoneSeeds {
    uint32_t prize_seed { 0 };
    uint32_t door_seed { 0 };
    uint32_t drawn_at { 0 };
};

/// A tile the zone's map places.
struct ZoneTile {
    uint16_t x;
    uint16_t y;
    uint8_t tile;
};

/// What the zone made of the client's answer to its last security request.
struct SecurityVerdict {
    bool answered { false };
    bool settings_ok { false };
    bool map_ok { false };
    bool client_ok { false };
    bool accepted() const { return answered && settings_ok && map_ok && client_ok; }
};

/// A file request that came on a carrier's own stream, with what the frame said of the file.
struct CarriedFileRequest {
    std::string name;
    uint32_t checksum { 0 };
    uint16_t index { 0 };
    /// The request packet as it came, encrypted.
    std::vector<uint8_t> request;
};

/// How the zone's datagrams reach its client and come back.
class ZoneCarrier {
public:
    virtual ~ZoneCarrier() = default;
    /// The port the client connects to on 127.0.0.1.
    virtual uint16_t port() const = 0;
    /// Sends a datagram to the client; false when it did not go (no client yet).
    virtual bool send(std::span<uint8_t const> datagram) = 0;

    /// What came from the client: a datagram, or a file request on the carrier's stream.
    struct Arrival {
        std::vector<uint8_t> datagram;
        std::optional<CarriedFileRequest> file_request;
    };
    /// The next arrival within `timeout_ms`, none when nothing came.
    virtual std::optional<Arrival> receive(int timeout_ms) = 0;
    /// Sends a file message on the carrier's own stream; false when it has none, and the zone then sends it as a
    /// stream of reliable packets.
    virtual bool send_file(std::span<uint8_t const> message) = 0;
};

/// The port a zone asked for is another program's: "port <n> is taken".
class PortTaken : public std::runtime_error {
public:
    explicit PortTaken(uint16_t port)
        : std::runtime_error("port " + std::to_string(port) + " is taken")
    {
    }
};

/// A UDP socket bound on 127.0.0.1, which its owner closes.
struct LoopbackSocket {
    int descriptor { -1 };
    /// The port it was given (the one asked for, or a free one for 0).
    uint16_t port { 0 };
};
/// Binds `port` on 127.0.0.1 (0: any free one); PortTaken when another program has it.
LoopbackSocket bind_loopback_udp(uint16_t port);

/// The carrier of a UDP socket bound to `port` on 127.0.0.1 (0: any free one), which hears only the first client
/// that speaks.
std::unique_ptr<ZoneCarrier> udp_zone_carrier(uint16_t port = 0);

class UdpZone final : public ZoneDatagramOut {
public:
    explicit UdpZone(UdpZoneOptions options, std::unique_ptr<ZoneCarrier> carrier = udp_zone_carrier());
    ~UdpZone() override;
    UdpZone(UdpZone const&) = delete;
    UdpZone& operator=(UdpZone const&) = delete;

    uint16_t port() const { return m_carrier->port(); }
    ZoneCarrier& carrier() { return *m_carrier; }
    /// The file requests that came on the carrier's stream.
    std::vector<CarriedFileRequest> const& carried_requests() const { return m_carried_requests; }
    /// The chance that a datagram is lost, either way, from now on.
    void set_loss(double loss) { m_loss = loss; }

    /// Reads from the socket until `client_sent` datagrams have arrived since the start, the lost ones included,
    /// handing the rest to the link at `now_ms`. False when they did not arrive within a few seconds.
    bool receive_until(uint64_t client_sent, double now_ms);
    /// The link's resends and queued sends at `now_ms`, and the zone's answers to what the client sent reliably.
    void tick(double now_ms);

    /// Datagrams that left the socket (the lost ones are never sent).
    uint64_t datagrams_sent() const { return m_sent; }

    /// The arena settings record (1428 bytes) the zone sends, chunked, with `send_arena_settings`.
    void set_arena_settings(std::vector<uint8_t> record) { m_settings = std::move(record); }
    void send_arena_settings();
    /// The map: its name, the checksum the map information announces, and its tiles, from which the zone
    /// writes the level file it serves and keeps the grid it checks answers against.
    void set_map(std::string name, uint32_t checksum, std::span<ZoneTile const> tiles);
    /// The map with its real CRC-32 announced.
    void set_map(std::string name, std::span<ZoneTile const> tiles);
    /// Bytes added to the end of the map's level file as served, the announced checksum becoming the whole file's
    /// (a hostile zone's file made to carry another zone's checksum).
    void append_to_map_file(std::span<uint8_t const> bytes);
    /// The map's level file starts with this tileset (a bitmap file, whose size field says where the tiles begin),
    /// the announced checksum becoming the whole file's.
    void set_map_tileset(std::span<uint8_t const> bitmap);
    /// The map as a level file of its own (a hostile zone's), announced with its real CRC-32; the zone keeps no grid to
    /// check answers against.
    void set_level_file(std::string name, std::vector<uint8_t> level_file);
    /// An lvz archive listed after the map and served for its index.
    void add_lvz(std::string name, std::vector<uint8_t> archive);
    /// The arena lists no lvz archive from now on (until add_lvz).
    void clear_lvz() { m_lvz.clear(); }
    /// The next transfer of the archive `name` is damaged on its way: as many bytes go out, none of them an archive,
    /// while the listing keeps the good file's checksum.
    void damage_next_transfer(std::string name) { m_damaged.push_back(std::move(name)); }
    /// Type 41 listing the map, then the lvz archives.
    void send_map_information();
    /// The answer to the login (type 10 with this wire code), sent as soon as the login arrives; none (the
    /// default) leaves the answer to the test.
    void set_login_answer(std::optional<uint8_t> code) { m_login_answer = code; }
    /// Answers the client's arena login with this arena; none (the default) leaves it to the test.
    void set_arena(std::optional<ZoneArena> arena) { m_arena = std::move(arena); }
    /// The arena's current seeds, which the answer to the arena login ends with: a security request with key 0
    /// and the tick they were drawn at (not the tick of sending), as a zone hands them to a player who comes after
    /// they were drawn. None (the default) sends none.
    void set_seeds(std::optional<ZoneSeeds> seeds) { m_seeds = seeds; }
    /// What answers an arena login with `arena`: the own id, the players (the own record first), the settings when
    /// set, the map information, and a security request with `seeds` when given.
    void send_arena(ZoneArena const& arena, std::optional<ZoneSeeds> const& seeds);
    /// A game packet to the client, reliably (queued for the next tick).
    void send_game(std::vector<uint8_t> packet) { m_link.send_reliable(std::move(packet)); }

    /// The real-time pump: takes every datagram that arrives within `wait_ms` (stopping early once the socket
    /// has been quiet for a while after the first), without knowing how many the client sent, then ticks.
    void pump(double now_ms, int wait_ms = 0);
    /// Every game packet of the client the zone took in, unwrapped, in order.
    std::vector<TestZone::ClientPacket> const& client_packets() const { return m_link.received_in_order(); }
    /// Files served (map and archives).
    uint64_t lvz_sent() const { return m_lvz_sent; }
    /// Type 24 with the seeds, time and key.
    void send_security_request(uint32_t key, uint32_t prize_seed, uint32_t door_seed, uint32_t time);

    std::vector<uint8_t> const& level_file() const { return m_level_file; }
    uint64_t files_sent() const { return m_files_sent; }
    SecurityVerdict const& security_verdict() const { return m_verdict; }
    /// The client's login packet, once it arrived.
    std::vector<uint8_t> const& login() const { return m_login; }

    /// While silent the zone sends nothing.
    void set_silent(bool silent) { m_link.set_silent(silent); }
    /// The disconnect order, never lost.
    void send_disconnect();

    TestZone& link() { return m_link; }
    ZoneClock const& clock() const { return m_clock; }

    void send_to_client(std::span<uint8_t const> datagram) override;

private:
    bool lost();
    bool read_one(int timeout_ms, double now_ms);
    void handle_client_packet(std::vector<uint8_t> const& packet);
    void serve_file(std::vector<uint8_t> file);
    void check_security_answer(std::vector<uint8_t> const& answer);

    std::unique_ptr<ZoneCarrier> m_carrier;
    std::vector<CarriedFileRequest> m_carried_requests;
    double m_loss;
    std::mt19937_64 m_random;
    ZoneClock m_clock;
    TestZone m_link;
    uint64_t m_received { 0 };
    uint64_t m_sent { 0 };
    std::size_t m_handled { 0 };

    std::vector<uint8_t> m_settings;
    std::string m_map_name;
    uint32_t m_map_announced_checksum { 0 };
    std::vector<uint8_t> m_level_file;
    /// The map file as served (deflated when the zone deflates), made at the first request after a change.
    std::vector<uint8_t> m_served_map;
    std::vector<uint8_t> m_grid;
    uint64_t m_files_sent { 0 };
    uint32_t m_security_key { 0 };
    SecurityVerdict m_verdict;
    std::vector<uint8_t> m_login;
    bool m_deflate_map { false };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_lvz;
    std::vector<std::string> m_damaged;
    uint64_t m_lvz_sent { 0 };
    std::optional<uint8_t> m_login_answer;
    std::optional<ZoneArena> m_arena;
    std::optional<ZoneSeeds> m_seeds;
};

}
