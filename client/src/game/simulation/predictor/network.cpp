// The predictor's network: normalisation, two hidden layers with x / (1 + e^-x) and the output layer, on the
// processor's vector registers.
#include "simulation/predictor/network.h"

#include <algorithm>
#include <cstring>

namespace quellix::simulation::predictor {

namespace {

// The network's arithmetic on f32 lanes in the compiler's vector extension: four lanes (SSE on x86-64, NEON on
// ARM) everywhere, eight (AVX2) or sixteen (AVX-512F) where the processor has them. Every lane does the same
// operations in the same order in every width, so the results are the same bit for bit whichever runs; the file
// is built without contracting a multiply and an add into one rounding (AVX-512F brings fused multiply-adds).
using Lanes4 = float __attribute__((vector_size(16)));
using IntLanes4 = int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using IntLanes8 = int32_t __attribute__((vector_size(32)));
using Lanes16 = float __attribute__((vector_size(64)));
using IntLanes16 = int32_t __attribute__((vector_size(64)));

// One layer, in blocks of up to eight vectors of outputs whose sums stay in registers while every input adds
// its run of weights: eight independent sums keep the adders busy. Each output is its bias plus the products
// added in input order.
template <typename Lanes, std::size_t IN, std::size_t OUT>
[[gnu::always_inline]] inline void dense(DenseLayer<IN, OUT> const& layer, float const* in, float* out)
{
    constexpr std::size_t LANES = sizeof(Lanes) / sizeof(float);
    constexpr std::size_t GROUPS = std::min<std::size_t>(8, OUT / LANES);
    constexpr std::size_t BLOCK = GROUPS * LANES;
    static_assert(OUT % BLOCK == 0);
    for (std::size_t first = 0; first < OUT; first += BLOCK) {
        Lanes sums[GROUPS];
#pragma GCC unroll 8
        for (std::size_t g = 0; g < GROUPS; ++g)
            std::memcpy(&sums[g], layer.biases.data() + first + g * LANES, sizeof(Lanes));
        float const* weights = layer.weights.data() + first;
        for (std::size_t j = 0; j < IN; ++j) {
            float const x = in[j];
            float const* row = weights + j * OUT;
#pragma GCC unroll 8
            for (std::size_t g = 0; g < GROUPS; ++g) {
                Lanes w;
                std::memcpy(&w, row + g * LANES, sizeof w);
                sums[g] += x * w;
            }
        }
#pragma GCC unroll 8
        for (std::size_t g = 0; g < GROUPS; ++g)
            std::memcpy(out + first + g * LANES, &sums[g], sizeof(Lanes));
    }
}

// x / (1 + e^-x) on every value. e^y is taken as y = n ln 2 + r with |r| <= ln 2 / 2, a degree-6 polynomial
// for e^r, and 2^n put straight into the exponent bits: within about one part in 10^7. y is kept where the
// result is finite; the comparisons have the forms of the processor's minimum and maximum, which also put a NaN
// y at the lower end, and the NaN x makes the result NaN all the same.
//
// Each value is a chain of some twenty-five dependent operations. Up to eight vectors go through it side by side,
// each step for all of them before the next, so that the processor's queues hold chains that can all move rather
// than one that waits on itself (the whole network took a tenth less time); every lane still does the same
// operations in the same order.
template <typename Lanes, typename IntLanes, std::size_t N>
[[gnu::always_inline]] inline void silu(float* values)
{
    constexpr std::size_t LANES = sizeof(Lanes) / sizeof(float);
    constexpr std::size_t TOGETHER = std::min<std::size_t>(8, N / LANES);
    static_assert(N % (LANES * TOGETHER) == 0);
    constexpr float LOG2_E = 1.44269504088896341f;
    constexpr float LN2_HIGH = 0.693359375f;
    constexpr float LN2_LOW = -2.12194440e-4f;
    constexpr float LOWEST = -87.3f;
    constexpr float HIGHEST = 88.3f;
    for (std::size_t i = 0; i < N; i += LANES * TOGETHER) {
        Lanes x[TOGETHER];
        Lanes y[TOGETHER];
        Lanes t[TOGETHER];
        IntLanes n[TOGETHER];
        Lanes r[TOGETHER];
        Lanes p[TOGETHER];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k) {
            std::memcpy(&x[k], values + i + k * LANES, sizeof x[k]);
            y[k] = -x[k];
            y[k] = y[k] > LOWEST ? y[k] : Lanes {} + LOWEST;
            y[k] = y[k] < HIGHEST ? y[k] : Lanes {} + HIGHEST;
            t[k] = y[k] * LOG2_E + 0.5f;
        }
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k) {
            n[k] = __builtin_convertvector(t[k], IntLanes);
            // A true comparison is -1: rounds toward minus infinity.
            n[k] += __builtin_convertvector(n[k], Lanes) > t[k];
            Lanes const whole = __builtin_convertvector(n[k], Lanes);
            r[k] = (y[k] - whole * LN2_HIGH) - whole * LN2_LOW;
        }
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k)
            p[k] = r[k] * 1.9875691500e-4f + 1.3981999507e-3f;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k)
            p[k] = p[k] * r[k] + 8.3334519073e-3f;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k)
            p[k] = p[k] * r[k] + 4.1665795894e-2f;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k)
            p[k] = p[k] * r[k] + 1.6666665459e-1f;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k)
            p[k] = p[k] * r[k] + 5.0000001201e-1f;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < TOGETHER; ++k) {
            p[k] = p[k] * (r[k] * r[k]) + r[k] + 1.0f;
            IntLanes const bits = (n[k] + 127) << 23;
            Lanes scale;
            std::memcpy(&scale, &bits, sizeof scale);
            Lanes const result = x[k] / (1.0f + p[k] * scale);
            std::memcpy(values + i + k * LANES, &result, sizeof result);
        }
    }
}

// The whole network on `features` (FEATURE_COUNT of them; from `count` on they count as 0 after normalising).
template <typename Lanes, typename IntLanes>
[[gnu::always_inline]] inline void run_layers(
    PredictorModel const& model, float const* features, std::size_t count, float* outputs)
{
    constexpr std::size_t LANES = sizeof(Lanes) / sizeof(float);
    constexpr std::size_t WHOLE = FEATURE_COUNT / LANES * LANES;
    std::array<float, FEATURE_COUNT> normalised;
    for (std::size_t i = 0; i < WHOLE; i += LANES) {
        Lanes value;
        Lanes mean;
        Lanes scale;
        std::memcpy(&value, features + i, sizeof value);
        std::memcpy(&mean, model.input_mean.data() + i, sizeof mean);
        std::memcpy(&scale, model.input_scale.data() + i, sizeof scale);
        Lanes const z = (value - mean) / scale;
        std::memcpy(normalised.data() + i, &z, sizeof z);
    }
    for (std::size_t i = WHOLE; i < FEATURE_COUNT; ++i)
        normalised[i] = (features[i] - model.input_mean[i]) / model.input_scale[i];
    for (std::size_t i = count; i < FEATURE_COUNT; ++i)
        normalised[i] = 0.0f;

    std::array<float, HIDDEN_WIDTH> hidden_1;
    std::array<float, HIDDEN_WIDTH> hidden_2;
    dense<Lanes>(model.layer_1, normalised.data(), hidden_1.data());
    silu<Lanes, IntLanes, HIDDEN_WIDTH>(hidden_1.data());
    dense<Lanes>(model.layer_2, hidden_1.data(), hidden_2.data());
    silu<Lanes, IntLanes, HIDDEN_WIDTH>(hidden_2.data());
    dense<Lanes>(model.layer_3, hidden_2.data(), outputs);
}

void run_layers_portable(PredictorModel const& model, float const* features, std::size_t count, float* outputs)
{
    run_layers<Lanes4, IntLanes4>(model, features, count, outputs);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void run_layers_avx2(
    PredictorModel const& model, float const* features, std::size_t count, float* outputs)
{
    run_layers<Lanes8, IntLanes8>(model, features, count, outputs);
}

[[gnu::target("avx512f")]] void run_layers_avx512(
    PredictorModel const& model, float const* features, std::size_t count, float* outputs)
{
    run_layers<Lanes16, IntLanes16>(model, features, count, outputs);
}
#endif

VectorWidth widest_available()
{
#if defined(__x86_64__)
    // The processor's features are read once; they include whether the system saves the wide registers.
    if (__builtin_cpu_supports("avx512f"))
        return VectorWidth::Sixteen;
    if (__builtin_cpu_supports("avx2"))
        return VectorWidth::Eight;
#endif
    return VectorWidth::Four;
}

}

Outputs run_predictor_model_in(VectorWidth width, PredictorModel const& model, std::span<float const> features)
{
    // A short feature vector is padded to the full length; a full one (every prediction) is read where it lies.
    std::array<float, FEATURE_COUNT> padded;
    std::size_t const count = std::min(FEATURE_COUNT, features.size());
    float const* read_from = features.data();
    if (count < FEATURE_COUNT) {
        padded.fill(0.0f);
        std::copy_n(features.begin(), count, padded.begin());
        read_from = padded.data();
    }
    Outputs outputs;
#if defined(__x86_64__)
    switch (width) {
    case VectorWidth::Sixteen:
        run_layers_avx512(model, read_from, count, outputs.data());
        break;
    case VectorWidth::Eight:
        run_layers_avx2(model, read_from, count, outputs.data());
        break;
    case VectorWidth::Four:
        run_layers_portable(model, read_from, count, outputs.data());
        break;
    }
#else
    (void)width;
    run_layers_portable(model, read_from, count, outputs.data());
#endif
    for (float& value : outputs)
        value *= model.output_scale;
    return outputs;
}

Outputs run_predictor_model(PredictorModel const& model, std::span<float const> features)
{
    static VectorWidth const widest = widest_available();
    return run_predictor_model_in(widest, model, features);
}

}
