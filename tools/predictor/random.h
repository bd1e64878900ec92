// The training pipeline's random numbers: a 64-bit Mersenne twister (its output sequence is fixed by the
// standard) turned into numbers by our own formulas, so that a seed gives the same flights and weights with
// any standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace quellix::predictor_tools {

class Random {
public:
    explicit Random(uint64_t seed)
        : m_engine(seed)
    {
    }

    uint64_t bits() { return m_engine(); }
    /// Uniform in [0, 1), 53 bits.
    double uniform() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    /// Uniform in [0, n); n must be positive. The tiny bias of the modulo does not matter here.
    uint64_t below(uint64_t n) { return m_engine() % n; }
    bool chance(double p) { return uniform() < p; }
    /// Exponentially distributed with this mean.
    double exponential(double mean) { return -mean * std::log(1.0 - uniform()); }
    /// Standard normal (Box-Muller; the second value is dropped to keep the state simple).
    double normal()
    {
        double const u = 1.0 - uniform();
        double const v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }
    /// A seed for a sub-stream, so that adding draws to one part leaves the others alone.
    uint64_t fork() { return m_engine() ^ 0x9E37'79B9'7F4A'7C15ull; }

private:
    std::mt19937_64 m_engine;
};

}
