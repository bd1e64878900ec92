// Range reduction in degrees (exact: fmod and small subtractions), then Taylor series on at most 45 degrees.
// Only +, -, x and / of doubles are used, each correctly rounded by IEEE 754, so the result depends on nothing
// but the input.
#include "simulation/fixed_trig.h"

#include <cmath>

namespace quellix::simulation {

namespace {

constexpr double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;

// Both series on |x| <= pi/4: the first omitted terms are below 1e-19.
double sin_series(double x)
{
    double const x2 = x * x;
    double sum = 1.0 / 6227020800.0; // 1/13!
    sum = 1.0 / 39916800.0 - x2 * sum; // 1/11!
    sum = 1.0 / 362880.0 - x2 * sum;
    sum = 1.0 / 5040.0 - x2 * sum;
    sum = 1.0 / 120.0 - x2 * sum;
    sum = 1.0 / 6.0 - x2 * sum;
    sum = 1.0 - x2 * sum;
    return x * sum;
}

double cos_series(double x)
{
    double const x2 = x * x;
    double sum = 1.0 / 87178291200.0; // 1/14!
    sum = 1.0 / 479001600.0 - x2 * sum; // 1/12!
    sum = 1.0 / 3628800.0 - x2 * sum;
    sum = 1.0 / 40320.0 - x2 * sum;
    sum = 1.0 / 720.0 - x2 * sum;
    sum = 1.0 / 24.0 - x2 * sum;
    sum = 0.5 - x2 * sum;
    return 1.0 - x2 * sum;
}

}

SineCosine sin_cos_degrees(double degrees)
{
    if (!std::isfinite(degrees))
        return SineCosine { 0.0f, 1.0f };
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0.0)
        turn += 360.0;
    // The quarter turn it lies nearest to, and the signed rest within 45 degrees of it.
    int quarter = static_cast<int>(std::floor((turn + 45.0) / 90.0));
    double const rest = (turn - 90.0 * quarter) * RADIANS_PER_DEGREE;
    double const s = sin_series(rest);
    double const c = cos_series(rest);
    double sine = 0.0;
    double cosine = 0.0;
    switch (quarter % 4) {
    case 0:
        sine = s;
        cosine = c;
        break;
    case 1:
        sine = c;
        cosine = -s;
        break;
    case 2:
        sine = -s;
        cosine = -c;
        break;
    default:
        sine = -c;
        cosine = s;
        break;
    }
    return SineCosine { static_cast<float>(sine), static_cast<float>(cosine) };
}

}
