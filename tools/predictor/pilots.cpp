// The pilots' habits.
#include "pilots.h"

#include "input/input_action.h"
#include "simulation/ship_direction.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quellix::predictor_tools {

namespace {

using input::InputAction;

constexpr uint64_t FORWARD = input::action_bit(InputAction::MoveForward);
constexpr uint64_t BACKWARD = input::action_bit(InputAction::MoveBackward);
constexpr uint64_t LEFT = input::action_bit(InputAction::MoveLeft);
constexpr uint64_t RIGHT = input::action_bit(InputAction::MoveRight);
constexpr uint64_t AFTERBURNER = input::action_bit(InputAction::Afterburner);
constexpr double TILE = 16000.0;

struct Vec {
    double x { 0.0 };
    double y { 0.0 };
};

Vec heading(uint8_t rotation)
{
    auto const direction = simulation::ship_direction(rotation);
    return { direction.cos_a, -direction.sin_a };
}

/// Signed angle from a to b in radians; positive means b lies clockwise (on screen), a right turn.
double angle_between(Vec a, Vec b) { return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y); }

double length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

Vec random_point(TileArea const& area, Random& random)
{
    return { random.uniform(area.left + 2.0, area.right - 1.0) * TILE,
        random.uniform(area.top + 2.0, area.bottom - 1.0) * TILE };
}

uint64_t turn_toward(double error, double tolerance)
{
    if (error > tolerance)
        return RIGHT;
    if (error < -tolerance)
        return LEFT;
    return 0;
}

/// Keys chosen at a reaction interval and held in between, with an occasional slip of a finger.
class Reacting : public Pilot {
public:
    explicit Reacting(Random& random)
        : m_reaction_mean(random.uniform(2.0, 7.0))
        , m_slip(random.uniform(0.0, 0.04))
    {
    }

    uint64_t held(PilotView const& view, Random& random) final
    {
        if (m_wait == 0) {
            m_keys = decide(view, random);
            m_wait = 1 + static_cast<uint32_t>(random.exponential(m_reaction_mean));
            if (random.chance(m_slip))
                m_keys ^= std::array { LEFT, RIGHT, FORWARD, AFTERBURNER }[random.below(4)];
        }
        --m_wait;
        return m_keys;
    }

protected:
    virtual uint64_t decide(PilotView const& view, Random& random) = 0;

private:
    double m_reaction_mean;
    double m_slip;
    uint64_t m_keys { 0 };
    uint32_t m_wait { 0 };
};

// Heads for a point, aiming off against its drift; thrusts once roughly facing it, brakes near it, burns
// when far; a new point on arrival or after a while.
class Seeker final : public Reacting {
public:
    explicit Seeker(Random& random)
        : Reacting(random)
        , m_lead_ticks(random.uniform(10.0, 60.0))
        , m_cone(random.uniform(0.3, 1.2))
        , m_tolerance(random.uniform(0.08, 0.25))
        , m_burn_distance(random.uniform(15.0, 60.0) * TILE)
        , m_brakes(random.chance(0.6))
    {
    }

private:
    uint64_t decide(PilotView const& view, Random& random) override
    {
        Vec const position { double(view.position.x), double(view.position.y) };
        Vec const velocity { double(view.velocity.x), double(view.velocity.y) };
        Vec to_target { m_target.x - position.x, m_target.y - position.y };
        if (!m_has_target || length(to_target) < 3.0 * TILE || --m_patience == 0) {
            m_target = random_point(view.area, random);
            m_has_target = true;
            m_patience = 150 + static_cast<uint32_t>(random.below(400));
            to_target = { m_target.x - position.x, m_target.y - position.y };
        }
        double const distance = length(to_target);
        Vec const aim { to_target.x - velocity.x * m_lead_ticks, to_target.y - velocity.y * m_lead_ticks };
        double const error = angle_between(heading(view.rotation), aim);
        uint64_t keys = turn_toward(error, m_tolerance);
        double const speed = length(velocity);
        bool const closing_fast = speed * 80.0 > distance;
        if (m_brakes && closing_fast && std::abs(error) < m_cone)
            keys |= BACKWARD;
        else if (std::abs(error) < m_cone)
            keys |= FORWARD;
        if ((keys & FORWARD) != 0 && distance > m_burn_distance)
            keys |= AFTERBURNER;
        return keys;
    }

    double m_lead_ticks;
    double m_cone;
    double m_tolerance;
    double m_burn_distance;
    bool m_brakes;
    bool m_has_target { false };
    Vec m_target;
    uint32_t m_patience { 0 };
};

// Faces an opponent that drifts about the map and keeps a distance from it: forward when far, backward when
// close, sliding sideways when it is within range.
class Dogfighter final : public Reacting {
public:
    explicit Dogfighter(Random& random)
        : Reacting(random)
        , m_range(random.uniform(8.0, 25.0) * TILE)
        , m_tolerance(random.uniform(0.05, 0.2))
        , m_aggression(random.uniform(0.3, 0.9))
    {
    }

private:
    uint64_t decide(PilotView const& view, Random& random) override
    {
        if (!m_placed) {
            m_enemy = random_point(view.area, random);
            m_placed = true;
        }
        // The opponent wanders: its velocity turns a little at each decision and it stays inside the area.
        m_enemy_velocity.x += random.normal() * 150.0;
        m_enemy_velocity.y += random.normal() * 150.0;
        double const enemy_speed = length(m_enemy_velocity);
        if (enemy_speed > 3000.0) {
            m_enemy_velocity.x *= 3000.0 / enemy_speed;
            m_enemy_velocity.y *= 3000.0 / enemy_speed;
        }
        m_enemy.x = std::clamp(
            m_enemy.x + m_enemy_velocity.x * 4.0, (view.area.left + 4.0) * TILE, (view.area.right - 3.0) * TILE);
        m_enemy.y = std::clamp(
            m_enemy.y + m_enemy_velocity.y * 4.0, (view.area.top + 4.0) * TILE, (view.area.bottom - 3.0) * TILE);

        Vec const to_enemy { m_enemy.x - view.position.x, m_enemy.y - view.position.y };
        double const distance = length(to_enemy);
        double const error = angle_between(heading(view.rotation), to_enemy);
        uint64_t keys = turn_toward(error, m_tolerance);
        if (distance > m_range * 1.3) {
            if (std::abs(error) < 0.8)
                keys |= FORWARD;
            if (distance > m_range * 3.0 && random.chance(m_aggression))
                keys |= AFTERBURNER;
        } else if (distance < m_range * 0.7) {
            keys |= BACKWARD;
        } else if (random.chance(m_aggression)) {
            keys |= random.chance(0.5) ? FORWARD : BACKWARD;
        }
        return keys;
    }

    double m_range;
    double m_tolerance;
    double m_aggression;
    bool m_placed { false };
    Vec m_enemy;
    Vec m_enemy_velocity;
};

// Holds one turn and one thrust for long stretches: circles, spirals and straight runs.
class Circler final : public Pilot {
public:
    explicit Circler(Random& random)
        : m_stretch_mean(random.uniform(60.0, 250.0))
    {
    }

    uint64_t held(PilotView const&, Random& random) override
    {
        if (m_left == 0) {
            double const turn = random.uniform();
            m_keys = turn < 0.42 ? RIGHT : turn < 0.84 ? LEFT : 0;
            double const thrust = random.uniform();
            if (thrust < 0.75)
                m_keys |= FORWARD;
            else if (thrust < 0.85)
                m_keys |= BACKWARD;
            if ((m_keys & (FORWARD | BACKWARD)) != 0 && random.chance(0.2))
                m_keys |= AFTERBURNER;
            m_left = 1 + static_cast<uint32_t>(random.exponential(m_stretch_mean));
        }
        --m_left;
        return m_keys;
    }

private:
    double m_stretch_mean;
    uint64_t m_keys { 0 };
    uint32_t m_left { 0 };
};

// Presses key combinations for short random stretches, forward-heavy.
class KeyMasher final : public Pilot {
public:
    explicit KeyMasher(Random& random)
        : m_stretch_mean(random.uniform(8.0, 60.0))
    {
    }

    uint64_t held(PilotView const&, Random& random) override
    {
        static constexpr std::array<std::pair<uint64_t, double>, 11> COMBINATIONS { {
            { FORWARD, 4.0 },
            { FORWARD | LEFT, 2.0 },
            { FORWARD | RIGHT, 2.0 },
            { LEFT, 1.0 },
            { RIGHT, 1.0 },
            { 0, 1.5 },
            { BACKWARD, 1.0 },
            { BACKWARD | LEFT, 0.5 },
            { BACKWARD | RIGHT, 0.5 },
            { FORWARD | AFTERBURNER, 1.0 },
            { FORWARD | AFTERBURNER | RIGHT, 0.5 },
        } };
        if (m_left == 0) {
            double total = 0.0;
            for (auto const& [keys, weight] : COMBINATIONS)
                total += weight;
            double pick = random.uniform() * total;
            for (auto const& [keys, weight] : COMBINATIONS) {
                m_keys = keys;
                pick -= weight;
                if (pick < 0.0)
                    break;
            }
            m_left = 1 + static_cast<uint32_t>(random.exponential(m_stretch_mean));
        }
        --m_left;
        return m_keys;
    }

private:
    double m_stretch_mean;
    uint64_t m_keys { 0 };
    uint32_t m_left { 0 };
};

// Turns to a new course, burns along it, then coasts for a long time (bouncing off whatever it meets) with
// now and then a short turn.
class Cruiser final : public Pilot {
public:
    explicit Cruiser(Random& random)
        : m_coast_mean(random.uniform(100.0, 400.0))
        , m_burn_mean(random.uniform(20.0, 120.0))
    {
    }

    uint64_t held(PilotView const& view, Random& random) override
    {
        if (m_left == 0) {
            m_phase = (m_phase + 1) % 3;
            if (m_phase == 0) {
                double const angle = random.uniform(0.0, 2.0 * M_PI);
                m_course = { std::cos(angle), std::sin(angle) };
                m_left = 80;
            } else if (m_phase == 1) {
                m_left = 1 + static_cast<uint32_t>(random.exponential(m_burn_mean));
            } else {
                m_left = 1 + static_cast<uint32_t>(random.exponential(m_coast_mean));
            }
        }
        --m_left;
        double const error = angle_between(heading(view.rotation), m_course);
        switch (m_phase) {
        case 0:
            if (std::abs(error) < 0.1)
                m_left = 0;
            return turn_toward(error, 0.1);
        case 1:
            return FORWARD | turn_toward(error, 0.15);
        default:
            if (m_tap == 0 && random.chance(0.005))
                m_tap = 5 + static_cast<uint32_t>(random.below(25));
            if (m_tap == 0)
                return 0;
            --m_tap;
            return m_tap_keys;
        }
    }

private:
    double m_coast_mean;
    double m_burn_mean;
    uint32_t m_phase { 2 };
    uint32_t m_left { 0 };
    uint32_t m_tap { 0 };
    uint64_t m_tap_keys { RIGHT };
    Vec m_course;
};

}

std::string_view pilot_name(PilotKind kind)
{
    switch (kind) {
    case PilotKind::Seeker:
        return "seeker";
    case PilotKind::Dogfighter:
        return "dogfighter";
    case PilotKind::Circler:
        return "circler";
    case PilotKind::KeyMasher:
        return "key masher";
    case PilotKind::Cruiser:
        return "cruiser";
    }
    return "pilot";
}

std::unique_ptr<Pilot> make_pilot(PilotKind kind, Random& random)
{
    switch (kind) {
    case PilotKind::Seeker:
        return std::make_unique<Seeker>(random);
    case PilotKind::Dogfighter:
        return std::make_unique<Dogfighter>(random);
    case PilotKind::Circler:
        return std::make_unique<Circler>(random);
    case PilotKind::KeyMasher:
        return std::make_unique<KeyMasher>(random);
    case PilotKind::Cruiser:
        return std::make_unique<Cruiser>(random);
    }
    return std::make_unique<Circler>(random);
}

PilotKind draw_pilot_kind(Random& random)
{
    double const pick = random.uniform();
    if (pick < 0.3)
        return PilotKind::Seeker;
    if (pick < 0.5)
        return PilotKind::Dogfighter;
    if (pick < 0.65)
        return PilotKind::Circler;
    if (pick < 0.8)
        return PilotKind::KeyMasher;
    return PilotKind::Cruiser;
}

}
