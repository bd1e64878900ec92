// A datagram link between two endpoints in one process that drops, duplicates and delays datagrams (so that
// they overtake each other) with a fixed seed, on a clock the test moves.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace quellix::test {

struct LossyLinkOptions {
    /// Chance that a datagram is lost.
    double loss { 0.0 };
    /// Chance that a datagram that is not lost arrives twice.
    double duplicate { 0.0 };
    /// Each copy arrives after a delay drawn evenly from this range; different delays reorder datagrams.
    double min_delay_ms { 0.0 };
    double max_delay_ms { 0.0 };
    uint64_t seed { 1 };
};

enum class LinkDirection : uint8_t {
    ToZone,
    ToClient,
};

struct LossyLinkStats {
    uint64_t sent { 0 };
    uint64_t dropped { 0 };
    uint64_t duplicated { 0 };
    uint64_t delivered { 0 };
    /// Deliveries of a datagram sent before one that was already delivered.
    uint64_t overtaken { 0 };
};

class LossyLink {
public:
    explicit LossyLink(LossyLinkOptions options);

    void send(LinkDirection direction, std::span<uint8_t const> datagram, double now_ms);
    /// The next datagram that has arrived by `now_ms`, earliest arrival first.
    std::optional<std::vector<uint8_t>> receive(LinkDirection direction, double now_ms);
    bool empty() const { return m_in_flight[0].empty() && m_in_flight[1].empty(); }

    LossyLinkStats const& stats() const { return m_stats; }

private:
    struct InFlight {
        double arrival_ms;
        uint64_t order;
        std::vector<uint8_t> bytes;
    };

    double draw();

    LossyLinkOptions m_options;
    std::mt19937_64 m_random;
    std::vector<InFlight> m_in_flight[2];
    uint64_t m_next_order { 0 };
    uint64_t m_last_delivered_order[2] { 0, 0 };
    bool m_delivered_any[2] { false, false };
    LossyLinkStats m_stats;
};

}
