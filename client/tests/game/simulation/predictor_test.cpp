// The position predictor: the features of a hand-worked history, the acceleration features' edge cases, wall
// rays through bricks and past the map's edge, the network's layers, the path between its knots, and the
// prediction's gate.
#include "simulation/predictor/predictor.h"

#include "base/game_time.h"
#include "simulation/predictor/network.h"
#include "simulation/predictor/tile_rays.h"

#include "simulation/simulation_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace quellix::simulation::predictor {
namespace {

using namespace testing_support;
using player::PredictorSample;

constexpr float FEATURE_TOLERANCE = 1e-5f;

PredictorSample predictor_sample(
    uint32_t tick, int32_t x, int32_t y, int32_t velocity_x, int32_t velocity_y, uint8_t rotation)
{
    PredictorSample s;
    s.tick = tick;
    s.pixel_x = x;
    s.pixel_y = y;
    s.velocity_x = velocity_x;
    s.velocity_y = velocity_y;
    s.rotation = rotation;
    return s;
}

// Six reports of a ship speeding up to the upper right, the newest at pixel (8008, 8008), the middle of tile
// (500, 500), facing up; rotations chosen to wrap.
std::vector<PredictorSample> worked_history()
{
    return {
        predictor_sample(110, 7950, 8100, 0, -1000, 20),
        predictor_sample(120, 7960, 8080, 200, -1200, 39),
        predictor_sample(125, 7975, 8060, 300, -1400, 0),
        predictor_sample(130, 7985, 8045, 400, -1600, 19),
        predictor_sample(140, 7998, 8030, 600, -1800, 2),
        predictor_sample(150, 8008, 8008, 1000, -2000, 0),
    };
}

constexpr PredictorShipInputs WORKED_SHIP { 15.0f, 2000.0f, 2 };

TEST(PredictorFeatures, HandWorkedHistory)
{
    // A wall along column 503: 2.5 tiles to the right of the newest position.
    map::Map map = map::new_map("worked");
    fill(map, 503, 490, 503, 510, 1);
    auto const features = predictor_features(worked_history(), map, 0, WORKED_SHIP);
    // Facing up, the ship's frame is (forward, right) = (-y, x).
    Features const expected {
        // Per report: velocity / 1000, offset from the newest / 100, age / 10, rotation from the newest / 10
        // (20 steps wraps to -20, 39 to -1, 19 stays).
        1.0f, 0.0f, -0.92f, -0.58f, 4.0f, -2.0f, //
        1.2f, 0.2f, -0.72f, -0.48f, 3.0f, -0.1f, //
        1.4f, 0.3f, -0.52f, -0.33f, 2.5f, 0.0f, //
        1.6f, 0.4f, -0.37f, -0.23f, 2.0f, 1.9f, //
        1.8f, 0.6f, -0.22f, -0.10f, 1.0f, 0.2f, //
        2.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, //
        // (40, -20) per tick shortened to 40, then / 20; the implied (80, -80) shortened to 80, then / 20.
        0.894427f, 1.788854f, 2.828427f, 2.828427f,
        // Speed 2236.07 against 3000 and the ship's 2000; thrust 15 / 20; 2000 / 3000.
        0.745356f, 1.118034f, 0.75f, 0.666667f,
        // Rays from up, turning left: only those to the right meet the wall, at 2.5 / cos of their angle.
        1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.816602f, 0.441942f, 0.338248f, 0.3125f, 0.338248f,
        0.441942f, 0.816602f,
        // Along the velocity: 5.59 tiles, 40 ticks away at this speed.
        0.698771f, 0.4f,
        // The middle of its tile; ship index 2; no sign flip.
        0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f
    };
    for (std::size_t i = 0; i < FEATURE_COUNT; ++i)
        EXPECT_NEAR(features[i], expected[i], FEATURE_TOLERANCE) << "feature " << i;

    std::vector<PredictorSample> longer { predictor_sample(10, 0, 0, 0, 0, 0), predictor_sample(20, 0, 0, 0, 0, 0) };
    for (auto const& s : worked_history())
        longer.push_back(s);
    EXPECT_EQ(predictor_features(longer, map, 0, WORKED_SHIP), features) << "the newest six count";
    EXPECT_EQ(predictor_features(std::span(longer).first(5), map, 0, WORKED_SHIP), Features {});
}

TEST(PredictorFeatures, AccelerationEdgeCases)
{
    map::Map const map = map::new_map("open");
    struct Case {
        char const* name;
        uint32_t newest_tick;
        int32_t previous_velocity_x;
        bool acceleration_zero;
        bool implied_zero;
        float sign_flip;
    };
    Case const cases[] = {
        { "the same time as the one before", 140, 600, true, true, 0.0f },
        { "older than the one before", 139, 600, true, true, 0.0f },
        { "x velocity changed sign", 150, -600, true, false, 1.0f },
        { "from zero is no sign change", 150, 0, false, false, 0.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto history = worked_history();
        history[5].tick = c.newest_tick;
        history[4].velocity_x = c.previous_velocity_x;
        auto const f = predictor_features(history, map, 0, WORKED_SHIP);
        EXPECT_EQ(f[FEATURE_ACCELERATION] == 0.0f && f[FEATURE_ACCELERATION + 1] == 0.0f, c.acceleration_zero);
        EXPECT_EQ(
            f[FEATURE_IMPLIED_ACCELERATION] == 0.0f && f[FEATURE_IMPLIED_ACCELERATION + 1] == 0.0f, c.implied_zero);
        EXPECT_EQ(f[FEATURE_SIGN_FLIP], c.sign_flip);
    }
}

TEST(PredictorFeatures, StandingInAWallSeesNoRoom)
{
    map::Map map = map::new_map("walled");
    map.grid.set(500, 500, 1);
    auto const f = predictor_features(worked_history(), map, 0, WORKED_SHIP);
    for (std::size_t j = 0; j < WALL_RAYS; ++j)
        EXPECT_EQ(f[FEATURE_RAYS + j], 0.0f) << "ray " << j;
    EXPECT_EQ(f[FEATURE_VELOCITY_RAY], 0.0f);
    EXPECT_EQ(f[FEATURE_TIME_TO_WALL], 0.0f);
}

TEST(TileRayDistance, WalksTheGrid)
{
    // Frequency 1's brick at (102, 100), frequency 2's at (102, 101), walls at x = 105 on rows 100 and 101; one
    // wall tile at (11, 10) beside a corner.
    map::Map map = map::new_map("rays");
    map.grid.set(105, 100, 1);
    map.grid.set(105, 101, 1);
    map.grid.set(102, 100, map::TILE_BRICK);
    map.grid.set(102, 101, map::TILE_BRICK);
    map.bricks.push_back(map::PlacedBrick { 0, map::make_tile_record(102, 100, 0), 1 });
    map.bricks.push_back(map::PlacedBrick { 0, map::make_tile_record(102, 101, 0), 2 });
    map.grid.set(11, 10, 1);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double diagonal = 0.70710678118654752;
    struct Case {
        char const* name;
        double tile_x;
        double tile_y;
        double dx;
        double dy;
        uint16_t frequency;
        double expected;
    };
    Case const cases[] = {
        { "open row, up to the maximum", 100.5, 90.5, 1.0, 0.0, 1, 8.0 },
        { "through the own frequency's brick to the wall", 100.5, 100.5, 1.0, 0.0, 1, 4.5 },
        { "stopped by another frequency's brick", 100.5, 101.5, 1.0, 0.0, 1, 1.5 },
        { "the brick's own frequency passes", 100.5, 101.5, 1.0, 0.0, 2, 4.5 },
        { "backwards from the wall's far side", 107.5, 100.5, -1.0, 0.0, 1, 1.5 },
        { "starting on a wall", 105.5, 100.5, 1.0, 0.0, 1, 0.0 },
        { "starting left of the map", -0.5, 100.5, 1.0, 0.0, 1, 0.0 },
        { "starting below the map", 100.5, 1024.5, 0.0, -1.0, 1, 0.0 },
        { "leaving the map at its right edge", 1020.5, 50.5, 1.0, 0.0, 1, 3.5 },
        { "leaving the map at its top edge", 50.25, 2.25, 0.0, -1.0, 1, 2.25 },
        // Through the corner the y border is taken first (x only when strictly nearer), passing the wall.
        { "diagonal through a corner beside a wall", 10.5, 10.5, diagonal, diagonal, 1, 8.0 },
        { "no direction", 100.5, 90.5, 0.0, 0.0, 1, 8.0 },
        { "not a number", 100.5, 90.5, nan, 1.0, 1, 0.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(tile_ray_distance(map, c.frequency, c.tile_x * 16000.0, c.tile_y * 16000.0, c.dx, c.dy, 8.0),
            c.expected, 1e-9);
    }
}

// The wall rays walked together give each ray exactly what its own walk gives: from origins in the open, beside
// and inside walls, on and beside bricks of the ray's frequency and of another, near the map's edges and off the
// map, at every rotation, with maxima short and long (on a fixed seed).
TEST(TileRayDistance, TheWallRaysTogetherGiveEachRaysOwnWalk)
{
    std::mt19937 random(9);
    auto between
        = [&](int low, int high) { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
    map::Map map = map::new_map("walls");
    for (int wall = 0; wall < 400; ++wall) {
        auto const x = static_cast<uint32_t>(between(0, 1023));
        auto const y = static_cast<uint32_t>(between(0, 1023));
        map.grid.set(x, y, wall % 7 == 0 ? map::TILE_BRICK : static_cast<uint8_t>(between(1, 255)));
        if (wall % 7 == 0)
            map.bricks.push_back(
                map::PlacedBrick { 0, map::make_tile_record(x, y, 0), static_cast<uint16_t>(wall % 2) });
    }
    for (uint32_t i = 490; i <= 530; ++i) {
        map.grid.set(i, 490, 1);
        map.grid.set(490, i, map::TILE_BRICK);
        map.bricks.push_back(map::PlacedBrick { 0, map::make_tile_record(490, i, 0), static_cast<uint16_t>(i % 2) });
    }
    for (int round = 0; round < 3000; ++round) {
        // Origins anywhere on and off the map, near its edges, among the walls, and on tile centres, from where the
        // diagonal rays meet both borders of a tile at once.
        double tile_x = between(480 * 1000, 540 * 1000) / 1000.0;
        double tile_y = between(480 * 1000, 540 * 1000) / 1000.0;
        switch (round % 5) {
        case 0:
            tile_x = between(-3000, 1030 * 1000) / 1000.0;
            break;
        case 1:
            tile_x = between(0, 12 * 1000) / 1000.0;
            break;
        case 2:
            tile_y = between(1012 * 1000, 1027 * 1000) / 1000.0;
            break;
        case 3:
            // A wall right of the centre and none below it: through the corner the y border is taken first.
            tile_x = between(500, 520) + 0.5;
            tile_y = between(500, 520) + 0.5;
            map.grid.set(static_cast<uint32_t>(tile_x) + 1, static_cast<uint32_t>(tile_y), 1);
            map.grid.set(static_cast<uint32_t>(tile_x), static_cast<uint32_t>(tile_y) + 1, 0);
            break;
        default:
            break;
        }
        auto const frequency = static_cast<uint16_t>(round % 2);
        double const max_tiles = round % 9 == 0 ? 1500.0 : round % 4 == 0 ? between(1, 40) / 3.0 : RAY_MAX_TILES;
        auto const& rays = wall_ray_directions(static_cast<uint8_t>(round / 5 % 40));
        RayOrigin const origin(map, frequency, tile_x * 16000.0, tile_y * 16000.0);
        auto const together = origin.walk_wall_rays(rays, max_tiles);
        for (std::size_t ray = 0; ray < WALL_RAYS; ++ray) {
            double const alone = origin.walk(rays[ray], max_tiles);
            ASSERT_EQ(std::memcmp(&together[ray], &alone, sizeof alone), 0)
                << "round " << round << ", ray " << ray << ": " << together[ray] << " against " << alone;
        }
    }
}

TEST(RunPredictorModel, LayersNormaliseAndActivate)
{
    // Input 0 reaches output 5 through hidden unit 0 and then 1; hidden unit 2 of the first layer has a bias of
    // -1 and reaches output 6 twice over.
    auto model = std::make_unique<PredictorModel>();
    model->input_mean.fill(0.0f);
    model->input_scale.fill(1.0f);
    model->input_mean[0] = 1.0f;
    model->input_scale[0] = 0.5f;
    model->input_mean[1] = 5.0f;
    model->layer_1.weights[0 * HIDDEN_WIDTH + 0] = 1.0f;
    model->layer_1.weights[1 * HIDDEN_WIDTH + 0] = 1.0f;
    model->layer_1.biases[2] = -1.0f;
    model->layer_2.weights[0 * HIDDEN_WIDTH + 1] = 1.0f;
    model->layer_2.weights[2 * HIDDEN_WIDTH + 3] = 2.0f;
    model->layer_3.weights[1 * OUTPUT_COUNT + 5] = 1.0f;
    model->layer_3.weights[3 * OUTPUT_COUNT + 6] = 1.0f;
    model->layer_3.biases[15] = 0.25f;
    auto silu = [](double x) { return x / (1.0 + std::exp(-x)); };
    // Feature 0 normalises to (3 - 1) / 0.5 = 4; feature 1 is missing and counts as 0, not as (0 - 5).
    float const features[] = { 3.0f };
    auto const out = run_predictor_model(*model, features);
    EXPECT_NEAR(out[5], 20.0 * silu(silu(4.0)), 1e-4);
    EXPECT_NEAR(out[6], 20.0 * silu(2.0 * silu(-1.0)), 1e-5);
    EXPECT_FLOAT_EQ(out[15], 5.0f);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(RunPredictorModel, ActivationAcrossItsRange)
{
    // One input through one unit of each layer: 20 x silu(silu(x)), against the same in double precision, from
    // where e^-x overflows a float to where it underflows.
    auto model = std::make_unique<PredictorModel>();
    model->input_scale.fill(1.0f);
    model->layer_1.weights[0] = 1.0f;
    model->layer_2.weights[0] = 1.0f;
    model->layer_3.weights[0] = 1.0f;
    auto silu = [](double x) { return x / (1.0 + std::exp(-x)); };
    for (float const x : { -1000.0f, -100.0f, -88.0f, -30.0f, -1.0f, -1e-3f, 0.0f, 1e-3f, 0.5f, 1.0f, 3.0f, 20.0f,
             87.0f, 100.0f, 1e30f }) {
        SCOPED_TRACE(x);
        float const features[] = { x };
        double const expected = 20.0 * silu(silu(x));
        EXPECT_NEAR(run_predictor_model(*model, features)[0], expected, 2e-6 * std::abs(expected) + 1e-30);
    }
    float const not_a_number[] = { std::numeric_limits<float>::quiet_NaN() };
    EXPECT_TRUE(std::isnan(run_predictor_model(*model, not_a_number)[0]));
    float const minus_infinity[] = { -std::numeric_limits<float>::infinity() };
    EXPECT_FALSE(std::isfinite(run_predictor_model(*model, minus_infinity)[0]));
}

// Whether this processor has the registers of `width`, as the processor itself tells.
bool processor_has(VectorWidth width)
{
#if defined(__x86_64__)
    switch (width) {
    case VectorWidth::Four:
        return true;
    case VectorWidth::Eight:
        return __builtin_cpu_supports("avx2");
    case VectorWidth::Sixteen:
        return __builtin_cpu_supports("avx512f");
    }
#endif
    return width == VectorWidth::Four;
}

TEST(RunPredictorModel, EveryVectorWidthAgreesBitForBit)
{
    if (!processor_has(VectorWidth::Eight))
        GTEST_SKIP() << "this processor runs the four-lane arithmetic only";
    std::mt19937 random(36);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto model = std::make_unique<PredictorModel>();
    auto fill = [&](auto& values, float scale) {
        for (float& v : values)
            v = normal(random) * scale;
    };
    fill(model->input_mean, 1.0f);
    fill(model->input_scale, 1.0f);
    fill(model->layer_1.weights, 0.5f);
    fill(model->layer_1.biases, 0.5f);
    fill(model->layer_2.weights, 0.5f);
    fill(model->layer_2.biases, 0.5f);
    fill(model->layer_3.weights, 0.5f);
    fill(model->layer_3.biases, 0.5f);
    for (int round = 0; round < 200; ++round) {
        Features features {};
        fill(features, round < 100 ? 1.0f : 100.0f);
        if (round == 199)
            features[7] = std::numeric_limits<float>::quiet_NaN();
        std::size_t const count = round % 10 == 0 ? static_cast<std::size_t>(round % FEATURE_COUNT) : FEATURE_COUNT;
        auto const span = std::span<float const>(features).first(count);
        auto const four = run_predictor_model_in(VectorWidth::Four, *model, span);
        for (VectorWidth const width : { VectorWidth::Eight, VectorWidth::Sixteen }) {
            if (!processor_has(width))
                continue;
            auto const wider = run_predictor_model_in(width, *model, span);
            ASSERT_EQ(std::memcmp(four.data(), wider.data(), sizeof four), 0)
                << "round " << round << ", " << (width == VectorWidth::Eight ? 8 : 16) << " lanes";
        }
    }
}

TEST(BuildPredictedPath, InterpolatesKnotsAndTurnsThemIntoTheMap)
{
    auto const& model = predictor_model();
    // Knot j: forward j + 1, right -(j + 1) / 2.
    Outputs knots {};
    for (std::size_t j = 0; j < KNOT_COUNT; ++j) {
        knots[2 * j] = static_cast<float>(j + 1);
        knots[2 * j + 1] = -0.5f * static_cast<float>(j + 1);
    }
    // Rotation 10 faces along x: the ship's frame is the map's.
    auto const path = build_predicted_path(model, knots, 10);
    struct Tick {
        std::size_t tick;
        float forward;
    };
    // Knots at 0, 2, 4, 8, 12, 16, 24, 32 ticks; the last one holds from 32 on.
    Tick const ticks[] = { { 0, 1.0f }, { 1, 1.5f }, { 2, 2.0f }, { 6, 3.5f }, { 10, 4.5f }, { 20, 6.5f }, { 28, 7.5f },
        { 31, 7.875f }, { 32, 8.0f }, { 33, 8.0f }, { 63, 8.0f } };
    for (auto const& t : ticks) {
        SCOPED_TRACE(t.tick);
        EXPECT_FLOAT_EQ(path[t.tick][0], t.forward);
        EXPECT_FLOAT_EQ(path[t.tick][1], -0.5f * t.forward);
    }
    struct Facing {
        uint8_t rotation;
        float x;
        float y;
    };
    // The last knot, forward 8 and right -4, for a ship facing up, down, left and (rotation 50) right again.
    Facing const facings[] = { { 0, -4.0f, -8.0f }, { 20, 4.0f, 8.0f }, { 30, -8.0f, 4.0f }, { 50, 8.0f, -4.0f } };
    for (auto const& f : facings) {
        SCOPED_TRACE(static_cast<int>(f.rotation));
        auto const turned = build_predicted_path(model, knots, f.rotation);
        EXPECT_NEAR(turned[63][0], f.x, 1e-5f);
        EXPECT_NEAR(turned[63][1], f.y, 1e-5f);
    }
}

// The steps' times are whole ticks and the knots' times need not be: a step belongs to the first knot whose time
// it has not passed, the last knot's time ends the lines, and a time that is not a number is never passed.
TEST(BuildPredictedPath, KnotTimesBetweenTicksOutOfOrderOrNotANumber)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Knot j: forward j + 1; rotation 10 faces along x, so the path's x is the forward value.
    Outputs knots {};
    for (std::size_t j = 0; j < KNOT_COUNT; ++j)
        knots[2 * j] = static_cast<float>(j + 1);
    struct Probe {
        std::size_t tick;
        float forward;
    };
    struct Case {
        char const* name;
        std::array<float, KNOT_COUNT> times;
        std::vector<Probe> probes;
    };
    Case const cases[] = {
        { "between ticks", { 0.5f, 2.5f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f },
            { { 0, 1.0f }, { 1, 1.25f }, { 2, 1.75f }, { 3, 2.0f + 1.0f / 3.0f }, { 4, 3.0f }, { 5, 3.25f } } },
        { "a knot before its predecessor takes no step", { 0.0f, 4.0f, 2.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f },
            { { 4, 2.0f }, { 5, 3.5f }, { 8, 4.0f } } },
        { "a first time before the first step", { -1.0f, 2.0f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f },
            { { 0, 1.0f + 1.0f / 3.0f }, { 2, 2.0f } } },
        { "the last knot's time past the path", { 0.0f, 2.0f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, 100.0f },
            { { 32, 7.0f + 8.0f / 76.0f }, { 63, 7.0f + 39.0f / 76.0f } } },
        { "the last knot's time not a number", { 0.0f, 2.0f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, nan },
            { { 24, 7.0f }, { 25, nan }, { 63, nan } } },
        { "the first knot's time not a number", { nan, 2.0f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f },
            { { 0, nan }, { 2, nan }, { 3, 2.5f }, { 40, 8.0f } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_unique<PredictorModel>();
        model->step_ticks = c.times;
        auto const path = build_predicted_path(*model, knots, 10);
        for (auto const& probe : c.probes) {
            SCOPED_TRACE(probe.tick);
            if (std::isnan(probe.forward))
                EXPECT_TRUE(std::isnan(path[probe.tick][0]));
            else
                EXPECT_FLOAT_EQ(path[probe.tick][0], probe.forward);
        }
    }
}

// A model whose outputs are its output biases: knot forward 0.5 (10 units per tick per tick), right 0.
std::unique_ptr<PredictorModel> constant_model(float forward_bias)
{
    auto model = std::make_unique<PredictorModel>();
    model->input_scale.fill(1.0f);
    for (std::size_t j = 0; j < KNOT_COUNT; ++j)
        model->layer_3.biases[2 * j] = forward_bias;
    return model;
}

TEST(UpdatePrediction, GatesAndGuards)
{
    map::Map const map = map::new_map("open");
    auto const steady = constant_model(0.5f);
    auto const overflowing = constant_model(std::numeric_limits<float>::infinity());
    constexpr int32_t MOST = std::numeric_limits<int32_t>::max();
    constexpr int32_t LEAST = std::numeric_limits<int32_t>::min();
    struct Case {
        char const* name;
        uint8_t sample_count;
        int32_t velocity_x;
        int32_t velocity_y;
        PredictorShipInputs ship;
        PredictorModel const* model;
        bool predicted;
    };
    Case const cases[] = {
        { "speed 150 is not above the gate", 6, 150, 0, WORKED_SHIP, steady.get(), false },
        { "speed 151 is", 6, 151, 0, WORKED_SHIP, steady.get(), true },
        { "diagonal speed just over 150", 6, -107, 107, WORKED_SHIP, steady.get(), true },
        { "five reports are too few", 5, 151, 0, WORKED_SHIP, steady.get(), false },
        { "eight reports", 8, 151, 0, WORKED_SHIP, steady.get(), true },
        { "a feature that is not a number", 6, 151, 0, { std::numeric_limits<float>::quiet_NaN(), 2000.0f, 2 },
            steady.get(), false },
        { "outputs that overflow", 6, 151, 0, WORKED_SHIP, overflowing.get(), false },
        { "the largest velocities", 6, LEAST, LEAST, WORKED_SHIP, steady.get(), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        player::Player ship = ship_at(1, 1, 0, tile_centre(500, 500));
        for (uint8_t i = 0; i < c.sample_count; ++i)
            ship.samples[i] = predictor_sample(100u + i, 8008, 8008, c.velocity_x, c.velocity_y, 10);
        ship.sample_count = c.sample_count;
        ship.predicted_path[3] = { 1.0f, 1.0f };
        ship.path_index = 17;
        ship.path_remainder = { 0.3f, -0.3f };
        update_prediction(ship, map, 0, c.ship, *c.model);
        EXPECT_EQ(ship.path_index, 0u);
        EXPECT_EQ(ship.path_remainder.x, 0.0f);
        EXPECT_EQ(ship.path_remainder.y, 0.0f);
        // Facing along x (rotation 10), every entry is the knots' 10 units per tick per tick along x.
        for (auto const& entry : ship.predicted_path) {
            EXPECT_EQ(entry[0], c.predicted ? 10.0f : 0.0f);
            EXPECT_EQ(entry[1], 0.0f);
        }
    }

    // Reports at the ends of every field the zone fills, across the tick wrap: no overflow, and the path is
    // finite whatever the built-in model makes of them.
    player::Player extreme = ship_at(1, 1, 0, tile_centre(500, 500));
    int32_t const corners[] = { LEAST, MOST, 0, LEAST, MOST, LEAST };
    for (uint8_t i = 0; i < 6; ++i)
        extreme.samples[i] = predictor_sample(
            base::TICK_MASK - 2 + i * 0x4000'0000u, corners[i], corners[5 - i], corners[i], corners[5 - i], 255);
    extreme.sample_count = 6;
    update_prediction(extreme, map, 0, { 1e30f, -1e30f, 255 });
    for (auto const& entry : extreme.predicted_path)
        EXPECT_TRUE(std::isfinite(entry[0]) && std::isfinite(entry[1]));
}

TEST(PredictorModelTables, BuiltOnceForEveryThread)
{
    std::vector<PredictorModel const*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &predictor_model(); });
    for (auto& thread : threads)
        thread.join();
    for (auto const* model : seen)
        EXPECT_EQ(model, seen[0]);
    // The trained tables: the sample-age means fall from the oldest report to 0 for the newest, whose own
    // offset, age and rotation never vary.
    for (std::size_t i = 1; i < FEATURE_SAMPLES; ++i)
        EXPECT_GT(
            seen[0]->input_mean[(i - 1) * FEATURES_PER_SAMPLE + 4], seen[0]->input_mean[i * FEATURES_PER_SAMPLE + 4]);
    for (std::size_t const newest : { 32u, 33u, 34u, 35u })
        EXPECT_FLOAT_EQ(seen[0]->input_scale[newest], 0.001f) << newest;
}

}
}
