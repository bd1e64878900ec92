// The UDP test zone. Its checksums are written from the rules of the security answer, apart from the client's
// code, so that the two check each other.
#include "support/test_zone/udp_zone.h"

#include "support/wire_bytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace quellix::test {

namespace {

// Each read in receive_until waits at most this long, so a test waiting for datagrams that never
// come fails after about five seconds instead of hanging.
constexpr int RECEIVE_WAIT_LIMIT_MS = 5000;
// The map grid is GRID_SIDE by GRID_SIDE tiles, one byte each, indexed row * GRID_SIDE + column.
constexpr std::size_t GRID_SIDE = 1024;
constexpr std::size_t FILE_NAME_BYTES = 16;
/// The most a reliable packet carries.
constexpr std::size_t MAX_RELIABLE_PAYLOAD_BYTES = 514;

// Writes exactly FILE_NAME_BYTES bytes: a longer name is cut and a shorter one padded with zeros,
// so a 16-letter name carries no NUL at all.
void append_name(std::vector<uint8_t>& bytes, std::string const& name)
{
    for (std::size_t i = 0; i < FILE_NAME_BYTES; ++i)
        bytes.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : uint8_t { 0 });
}

// Same fixed-width rule for any width; an empty text gives `width` zero bytes.
void append_fixed_text(std::vector<uint8_t>& bytes, std::string const& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t { 0 });
}

// The wire's ship number: 0 to 7 for ships 1 to 8, 8 for a spectator.
uint8_t wire_ship(uint8_t ship) { return ship >= 1 && ship <= 8 ? static_cast<uint8_t>(ship - 1) : uint8_t { 8 }; }

// compressBound gives the largest output compress can need, and compress writes the real length
// back into `size`, so the buffer is trimmed to it; a zlib failure throws instead of serving a
// cut-off map.
std::vector<uint8_t> deflate(std::span<uint8_t const> bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK)
        throw std::runtime_error("zone deflate");
    out.resize(size);
    return out;
}

// The zone's own checksums.

uint32_t zone_settings_checksum(std::span<uint8_t const> record, uint32_t key)
{
    // Sums whole 32-bit words only, each XORed with the key, wrapping modulo 2^32; a 1428-byte
    // record gives 357 words, and the one to three trailing bytes of a size that is not a multiple
    // of four are left out.
    uint32_t sum = 0;
    for (std::size_t word = 0; word < record.size() / 4; ++word)
        sum += read_u32(record, 4 * word) ^ key;
    return sum;
}

uint32_t zone_client_checksum(uint32_t key) { return (key ^ 0x5158'0105u) * 0x9E37'79B1u; }

// The lattice starts at the key's remainders (truncated toward zero, so negative for a negative key), steps 32
// rows and 31 columns, and reads a negative coordinate from the far end of its axis.
uint32_t zone_map_checksum(std::span<uint8_t const> grid, uint32_t key)
{
    // The key is read as signed, and C++ division truncates toward zero, so these remainders take
    // the key's sign: key 100 starts at row 4 and column 7, while key 0xFFFFFFFB (-5) starts at
    // row and column -5, which the wrap below reads as 1019.
    int64_t const signed_key = static_cast<int32_t>(key);
    int64_t const first_row = signed_key - 32 * (signed_key / 32);
    int64_t const first_column = signed_key - 31 * (signed_key / 31);
    uint32_t sum = key;
    // For key 100 the rows run 4, 36, ... 1012 (32 rows) and the columns 7, 38, ... 999 (33
    // columns).
    for (int64_t y = first_row; y < static_cast<int64_t>(GRID_SIDE); y += 32) {
        for (int64_t x = first_column; x < static_cast<int64_t>(GRID_SIDE); x += 31) {
            auto const row = static_cast<std::size_t>(y < 0 ? y + 1024 : y);
            auto const column = static_cast<std::size_t>(x < 0 ? x + 1024 : x);
            uint8_t const tile = grid[row * GRID_SIDE + column];
            // Only tiles 1 to 160 and tile 171 add to the sum, each adding key ^ tile; empty cells
            // and every other value leave it at what it was, starting from the key.
            bool const counted = (tile > 0 && tile < 161) || tile == 171;
            if (counted)
                sum += key ^ tile;
        }
    }
    return sum;
}

}

// zlib's crc32 started from 0 is the standard CRC-32; the map information announces it for the map
// and for each lvz archive.
uint32_t zone_crc32(std::span<uint8_t const> bytes)
{
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Ships cycle 1 to 9 through i % 9 + 1, so every ninth player spectates, and frequencies cycle 0
// to 9; first_id 100 and count 3 give ids 100 to 102 named Crowd 1 to Crowd 3 in ships 1 to 3 on
// frequencies 0 to 2.
std::vector<ZonePlayer> zone_crowd(uint16_t first_id, std::size_t count)
{
    std::vector<ZonePlayer> crowd;
    crowd.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        crowd.push_back({ static_cast<uint16_t>(first_id + i), "Crowd " + std::to_string(i + 1),
            static_cast<uint8_t>(i % 9 + 1), static_cast<uint16_t>(i % 10) });
    return crowd;
}

std::vector<uint8_t> zone_own_id_packet(uint16_t id)
{
    std::vector<uint8_t> packet { 0x01 };
    append_u16(packet, id);
    return packet;
}

// Concatenates one 64-byte record per player, each starting with type 3, so several players share
// one packet; an empty span gives an empty packet.
std::vector<uint8_t> zone_entering_packet(std::span<ZonePlayer const> players)
{
    std::vector<uint8_t> packet;
    for (auto const& player : players) {
        std::size_t const start = packet.size();
        packet.push_back(0x03);
        packet.push_back(wire_ship(player.ship));
        packet.push_back(0);
        append_fixed_text(packet, player.name, 20);
        append_fixed_text(packet, "", 20);
        append_u32(packet, 0);
        append_u32(packet, 0);
        append_u16(packet, player.id);
        append_u16(packet, player.frequency);
        append_u16(packet, 0);
        append_u16(packet, 0);
        append_u16(packet, 0xFFFF);
        append_u16(packet, 0);
        packet.push_back(player.bot ? 0x80 : 0x00);
        // The fields add up to 1 + 1 + 1 + 20 + 20 + 4 + 4 + 6 * 2 + 1 = 64, and the check throws
        // if an edit to the layout changes that.
        if (packet.size() - start != 64)
            throw std::logic_error("an entering record of 64 bytes");
    }
    return packet;
}

std::vector<uint8_t> zone_leaving_packet(uint16_t id)
{
    std::vector<uint8_t> packet { 0x04 };
    append_u16(packet, id);
    return packet;
}

std::vector<uint8_t> zone_large_position_packet(uint16_t id, uint32_t time, uint16_t x, uint16_t y, int16_t velocity_x,
    int16_t velocity_y, uint16_t weapon, uint8_t rotation, std::optional<uint16_t> energy,
    std::optional<ZoneExtraItems> items)
{
    // The fields follow the wire's order, not the parameters': rotation, time, x, velocity y, id,
    // velocity x, three zero bytes, y, a zero word, then the weapon, 21 bytes in all.
    std::vector<uint8_t> packet { 0x05, rotation };
    // Only the low 16 bits of the time go out, so 70000 is sent as 4464.
    append_u16(packet, static_cast<uint16_t>(time));
    append_u16(packet, x);
    append_u16(packet, static_cast<uint16_t>(velocity_y));
    append_u16(packet, id);
    append_u16(packet, static_cast<uint16_t>(velocity_x));
    packet.push_back(0);
    packet.push_back(0);
    packet.push_back(0);
    append_u16(packet, y);
    append_u16(packet, 0);
    append_u16(packet, weapon);
    // Items are written only after an energy, so items given without energy are dropped; the
    // packet is 21, 23 or 31 bytes.
    if (energy) {
        append_u16(packet, *energy);
        if (items) {
            append_u16(packet, items->latency_ticks);
            append_u16(packet, items->timer);
            append_u32(packet, items->item_word);
        }
    }
    return packet;
}

std::vector<uint8_t> zone_small_batch_packet(std::span<uint8_t const> ids)
{
    // Each id adds 10 bytes after the type byte, so 51 ids make 511 bytes.
    std::vector<uint8_t> packet { 0x39 };
    for (uint8_t const id : ids) {
        // The id, then the time and rotation word and the seven bytes of place and motion, all zero.
        packet.push_back(id);
        packet.insert(packet.end(), 9, 0);
    }
    return packet;
}

std::vector<uint8_t> zone_chat_packet(uint8_t chat_type, uint16_t sender, std::string const& text)
{
    // Type 7, the chat type, a zero sound byte, the sender, then the text with a closing NUL.
    std::vector<uint8_t> packet { 0x07, chat_type, 0 };
    append_u16(packet, sender);
    packet.insert(packet.end(), text.begin(), text.end());
    packet.push_back(0);
    return packet;
}

std::vector<uint8_t> zone_ship_change_packet(uint16_t id, uint8_t ship, uint16_t frequency)
{
    std::vector<uint8_t> packet { 0x1D, wire_ship(ship) };
    append_u16(packet, id);
    append_u16(packet, frequency);
    return packet;
}

bool asks_for_arena_list(std::span<uint8_t const> chat_packet)
{
    // Type, chat type, sound, target, then the text and its NUL.
    constexpr std::string_view ASK = "?arena";
    // Needs the five header bytes; a packet of exactly five has an empty text and does not match.
    if (chat_packet.size() < 5 || chat_packet[0] != 0x06)
        return false;
    std::string text(chat_packet.begin() + 5, chat_packet.end());
    // The text ends at the first NUL, or at the packet's end when there is none, and must equal
    // "?arena" exactly, so "?arena x" or "?ARENA" does not match.
    text = text.substr(0, text.find('\0'));
    return text == ASK;
}

std::vector<uint8_t> zone_arena_list_packet(std::span<ZoneArenaEntry const> arenas)
{
    std::vector<uint8_t> packet { 0x2F };
    for (auto const& arena : arenas) {
        packet.insert(packet.end(), arena.name.begin(), arena.name.end());
        packet.push_back(0);
        // A signed count: a crowd larger than it holds is given as the most it holds.
        int const players = std::min<int>(arena.players, INT16_MAX);
        auto const count = static_cast<int16_t>(arena.current ? -players : players);
        append_u16(packet, static_cast<uint16_t>(count));
    }
    return packet;
}

LoopbackSocket bind_loopback_udp(uint16_t port)
{
    int const descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        throw std::runtime_error("zone socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // getsockname reads back the bound address, which is how a request for port 0 learns the free
    // port the system picked.
    socklen_t length = sizeof address;
    // Any failure of bind or getsockname closes the descriptor and throws PortTaken, whatever its
    // cause.
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(descriptor);
        throw PortTaken(port);
    }
    return { descriptor, ntohs(address.sin_port) };
}

namespace {

class UdpCarrier final : public ZoneCarrier {
public:
    explicit UdpCarrier(uint16_t port)
    {
        auto const bound = bind_loopback_udp(port);
        m_descriptor = bound.descriptor;
        m_port = bound.port;
    }
    ~UdpCarrier() override
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    uint16_t port() const override { return m_port; }

    // The socket is connected only once the client has spoken, so before that nothing is sent and
    // false comes back, which UdpZone does not count as sent.
    bool send(std::span<uint8_t const> datagram) override
    {
        return m_client_known
            && ::send(m_descriptor, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size());
    }

    std::optional<Arrival> receive(int timeout_ms) override
    {
        pollfd watched { m_descriptor, POLLIN, 0 };
        // A timeout and a poll error both read as nothing arrived.
        if (::poll(&watched, 1, timeout_ms) != 1)
            return std::nullopt;
        uint8_t buffer[1024] {};
        sockaddr_in client {};
        socklen_t length = sizeof client;
        ssize_t const received
            = ::recvfrom(m_descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length);
        if (received < 0)
            return std::nullopt;
        // The first datagram tells the zone where its client is; from then on it hears only that client.
        if (!m_client_known) {
            // connect fixes the peer, after which the kernel passes on only that address's
            // datagrams and send needs no address.
            if (::connect(m_descriptor, reinterpret_cast<sockaddr*>(&client), length) != 0)
                return std::nullopt;
            m_client_known = true;
        }
        return Arrival { std::vector<uint8_t>(buffer, buffer + received), std::nullopt };
    }

    // A UDP socket has no stream of its own, so UdpZone falls back to sending files as reliable
    // stream pieces through the link.
    bool send_file(std::span<uint8_t const>) override { return false; }

private:
    int m_descriptor { -1 };
    uint16_t m_port { 0 };
    bool m_client_known { false };
};

}

std::unique_ptr<ZoneCarrier> udp_zone_carrier(uint16_t port) { return std::make_unique<UdpCarrier>(port); }

// m_link gets *this as its output, so every datagram it sends passes through send_to_client and
// its loss draw.
UdpZone::UdpZone(UdpZoneOptions options, std::unique_ptr<ZoneCarrier> carrier)
    : m_carrier(std::move(carrier))
    , m_loss(options.loss)
    , m_random(options.seed)
    , m_clock(options.clock_offset_ms, options.clock_drift_ppm)
    , m_link(*this, options.link)
    , m_deflate_map(options.deflate_map)
{
    // The clock is a member of this same object, so it lives as long as the link, as set_clock
    // requires.
    m_link.set_clock(&m_clock);
}

UdpZone::~UdpZone() = default;

// One generator draws losses for both directions, so a fixed seed repeats the pattern only when
// sends and reads interleave the same way; a loss of zero draws nothing.
bool UdpZone::lost() { return m_loss > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_loss; }

void UdpZone::send_to_client(std::span<uint8_t const> datagram)
{
    if (lost())
        return;
    // m_sent counts only datagrams the carrier accepted: lost ones and those sent before the
    // client is known are left out.
    if (m_carrier->send(datagram))
        ++m_sent;
}

bool UdpZone::receive_until(uint64_t client_sent, double now_ms)
{
    // m_received counts every datagram read, the lost ones included, so it can be compared with
    // the client's own count of sent datagrams; requests on the carrier's stream are not counted.
    while (m_received < client_sent) {
        if (!read_one(RECEIVE_WAIT_LIMIT_MS, now_ms))
            return false;
    }
    return true;
}

void UdpZone::pump(double now_ms, int wait_ms)
{
    // The first datagram may take up to `wait_ms`; after it, whatever is already queued is taken at once.
    if (read_one(wait_ms, now_ms)) {
        // After the first arrival, reads with a timeout of 0 take only what is already waiting, so
        // the pump never waits again before it ticks.
        while (read_one(0, now_ms)) { }
    }
    tick(now_ms);
}

bool UdpZone::read_one(int timeout_ms, double now_ms)
{
    auto arrival = m_carrier->receive(timeout_ms);
    if (!arrival)
        return false;
    if (arrival->file_request) {
        // A request on the carrier's stream is never lost; it comes encrypted as a datagram would.
        m_carried_requests.push_back(*arrival->file_request);
        // The carried request skips the loss draw and the link's framing: it is decrypted with the
        // link's cipher and handled at once, not through delivered().
        handle_client_packet(m_link.decrypt(arrival->file_request->request));
        return true;
    }
    ++m_received;
    if (!lost())
        m_link.receive_datagram(arrival->datagram, now_ms);
    return true;
}

void UdpZone::tick(double now_ms)
{
    auto const& delivered = m_link.delivered();
    // m_handled counts the delivered packets already answered, so each is handled once; handling
    // them before the link's tick lets the answers they queue go out in this same tick.
    for (; m_handled < delivered.size(); ++m_handled)
        handle_client_packet(delivered[m_handled]);
    m_link.tick(now_ms);
}

void UdpZone::handle_client_packet(std::vector<uint8_t> const& packet)
{
    // Dispatch on the first byte of a released reliable packet or a carried file request; any
    // other type gets no answer.
    switch (packet[0]) {
    case 0x01:
        if (m_arena)
            send_arena(*m_arena, m_seeds);
        return;
    case 0x09:
        m_login = packet;
        // The answer is 28 bytes: type 10, the wire code, then zeros.
        if (m_login_answer) {
            std::vector<uint8_t> answer(28, 0);
            answer[0] = 0x0A;
            answer[1] = *m_login_answer;
            m_link.send_reliable(std::move(answer));
        }
        return;
    case 0x0C: {
        // 0C alone asks for the map; 0C and an index (from 1) for an lvz archive.
        if (packet.size() == 3) {
            // The index is little-endian: bytes 0C 02 00 ask for index 2, served from m_lvz[1];
            // index 0 or one past the list gets no answer.
            std::size_t const index = std::size_t { packet[1] } | (std::size_t { packet[2] } << 8);
            if (index == 0 || index > m_lvz.size())
                return;
            auto const& [name, archive] = m_lvz[index - 1];
            std::vector<uint8_t> file { 0x2A };
            append_name(file, name);
            file.insert(file.end(), archive.begin(), archive.end());
            // Each matching entry in m_damaged is used up by one transfer, so damaging a name
            // twice damages its next two transfers.
            if (auto const damaged = std::find(m_damaged.begin(), m_damaged.end(), name); damaged != m_damaged.end()) {
                m_damaged.erase(damaged);
                // The type byte and the 16-byte name stay as they were, and every archive byte
                // after them becomes 0xEE, so the length matches but the content does not.
                std::fill(
                    file.begin() + static_cast<std::ptrdiff_t>(1 + FILE_NAME_BYTES), file.end(), uint8_t { 0xEE });
            }
            serve_file(std::move(file));
            ++m_lvz_sent;
            return;
        }
        if (packet.size() != 1 || m_level_file.empty())
            return;
        std::vector<uint8_t> file { 0x2A };
        append_name(file, m_map_name);
        // The served form is built once and reused until a map setter clears it; the map
        // information still announces the level file's size and checksum even when the served
        // bytes are deflated.
        if (m_served_map.empty())
            m_served_map = m_deflate_map ? deflate(m_level_file) : m_level_file;
        file.insert(file.end(), m_served_map.begin(), m_served_map.end());
        serve_file(std::move(file));
        ++m_files_sent;
        return;
    }
    case 0x1A:
        check_security_answer(packet);
        return;
    default:
        return;
    }
}

void UdpZone::serve_file(std::vector<uint8_t> file)
{
    // The carrier's own stream is tried first, and only when it has none does the file go as
    // reliable stream pieces.
    if (!m_carrier->send_file(file))
        m_link.send_stream(file);
}

void UdpZone::check_security_answer(std::vector<uint8_t> const& answer)
{
    // The verdict is reset and marked answered even for an answer of the wrong size, which leaves
    // all three checks false, so accepted() fails.
    m_verdict = SecurityVerdict {};
    m_verdict.answered = true;
    if (answer.size() != 40)
        return;
    // The three checksums are read at bytes 5, 9 and 13 and compared with ones computed from the
    // key of the last security request.
    m_verdict.settings_ok = read_u32(answer, 5) == zone_settings_checksum(m_settings, m_security_key);
    m_verdict.client_ok = read_u32(answer, 9) == zone_client_checksum(m_security_key);
    // Without a grid, as after set_level_file, the map check fails whatever the answer holds.
    m_verdict.map_ok = !m_grid.empty() && read_u32(answer, 13) == zone_map_checksum(m_grid, m_security_key);
}

void UdpZone::send_arena_settings()
{
    if (m_settings.size() != 1428)
        throw std::logic_error("a settings record of 1428 bytes");
    // At 1428 bytes the record is larger than the 514 a reliable packet carries, so it goes as
    // chunks.
    m_link.send_chunked(m_settings);
}

void UdpZone::set_map(std::string name, uint32_t checksum, std::span<ZoneTile const> tiles)
{
    m_map_name = std::move(name);
    m_map_announced_checksum = checksum;
    // Each call starts from an empty grid and level file and drops the cached served map, so an
    // earlier map leaves nothing behind.
    m_grid.assign(GRID_SIDE * GRID_SIDE, 0);
    m_level_file.clear();
    m_served_map.clear();
    // A level file without a tileset: one record per tile, x in bits 0-11, y in bits 12-23, the tile above.
    for (auto const& t : tiles) {
        // Example: tile 7 at x 5, y 3 is written as 0x07003005; a later tile at the same spot
        // overwrites the grid cell, but both records stay in the file.
        append_u32(m_level_file, uint32_t { t.x } | (uint32_t { t.y } << 12) | (uint32_t { t.tile } << 24));
        m_grid[std::size_t { t.y } * GRID_SIDE + t.x] = t.tile;
    }
}

void UdpZone::set_map(std::string name, std::span<ZoneTile const> tiles)
{
    // The level file exists only once set_map has written it, so its CRC-32 replaces the checksum
    // of 0 afterwards.
    set_map(std::move(name), 0, tiles);
    m_map_announced_checksum = zone_crc32(m_level_file);
}

void UdpZone::append_to_map_file(std::span<uint8_t const> bytes)
{
    m_level_file.insert(m_level_file.end(), bytes.begin(), bytes.end());
    m_served_map.clear();
    m_map_announced_checksum = zone_crc32(m_level_file);
}

void UdpZone::set_level_file(std::string name, std::vector<uint8_t> level_file)
{
    m_map_name = std::move(name);
    m_level_file = std::move(level_file);
    m_served_map.clear();
    m_grid.clear();
    m_map_announced_checksum = zone_crc32(m_level_file);
}

void UdpZone::set_map_tileset(std::span<uint8_t const> bitmap)
{
    // The bitmap goes in front of the tile records; the grid is untouched, so security answers are
    // still checked against the tiles alone.
    m_level_file.insert(m_level_file.begin(), bitmap.begin(), bitmap.end());
    m_served_map.clear();
    m_map_announced_checksum = zone_crc32(m_level_file);
}

void UdpZone::add_lvz(std::string name, std::vector<uint8_t> archive)
{
    m_lvz.emplace_back(std::move(name), std::move(archive));
}

void UdpZone::send_map_information()
{
    // The listing takes 25 bytes for the map and 24 for each archive: twenty archives make 505
    // bytes and fit, a twenty-first makes 529.
    std::vector<uint8_t> information { 0x29 };
    append_name(information, m_map_name);
    append_u32(information, m_map_announced_checksum);
    append_u32(information, static_cast<uint32_t>(m_level_file.size()));
    for (auto const& [name, archive] : m_lvz) {
        append_name(information, name);
        append_u32(information, zone_crc32(archive));
        append_u32(information, static_cast<uint32_t>(archive.size()));
    }
    // A list longer than a reliable packet holds (more than 21 files) goes as a chunked message, as a zone sends it.
    if (information.size() > MAX_RELIABLE_PAYLOAD_BYTES)
        m_link.send_chunked(information);
    else
        m_link.send_reliable(std::move(information));
}

void UdpZone::send_arena(ZoneArena const& arena, std::optional<ZoneSeeds> const& seeds)
{
    // Everything goes through the one reliable queue in this order: own id, entering packets,
    // settings, map information, then the security request.
    m_link.send_reliable(zone_own_id_packet(arena.own.id));
    std::vector<ZonePlayer> players { arena.own };
    players.insert(players.end(), arena.others.begin(), arena.others.end());
    // Entering records go out in packets of a few, as a zone fills them.
    for (std::size_t first = 0; first < players.size(); first += 4) {
        std::size_t const count = std::min<std::size_t>(4, players.size() - first);
        m_link.send_reliable(zone_entering_packet(std::span<ZonePlayer const>(players).subspan(first, count)));
    }
    if (!m_settings.empty())
        send_arena_settings();
    if (!m_map_name.empty())
        send_map_information();
    if (seeds)
        send_security_request(0, seeds->prize_seed, seeds->door_seed, seeds->drawn_at);
}

void UdpZone::send_security_request(uint32_t key, uint32_t prize_seed, uint32_t door_seed, uint32_t time)
{
    // The key is kept so that the coming answer is checked against this request, and the previous
    // verdict is cleared until that answer arrives.
    m_security_key = key;
    m_verdict = SecurityVerdict {};
    // 17 bytes: type 24 and four 32-bit words.
    std::vector<uint8_t> request { 0x18 };
    append_u32(request, prize_seed);
    append_u32(request, door_seed);
    append_u32(request, time);
    append_u32(request, key);
    m_link.send_reliable(std::move(request));
}

void UdpZone::send_disconnect()
{
    // Loss is zeroed only for this call, since the link sends the disconnect at once through
    // send_to_client, where it would otherwise face a loss draw; the earlier chance is restored
    // afterwards.
    double const loss = m_loss;
    m_loss = 0.0;
    m_link.send_disconnect();
    m_loss = loss;
}

}
