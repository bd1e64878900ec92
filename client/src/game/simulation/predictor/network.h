// The network's arithmetic comes in three widths of vector registers; the client runs the widest the processor
// has. All give the same outputs bit for bit, which the tests hold them to.
#pragma once

#include "simulation/predictor/predictor.h"

#include <cstdint>
#include <span>

namespace quellix::simulation::predictor {

enum class VectorWidth : uint8_t {
    /// Four f32 lanes: SSE2 on x86-64, NEON on ARM; every processor the client runs on.
    Four,
    /// Eight f32 lanes: AVX2, on x86-64 processors that have it.
    Eight,
    /// Sixteen f32 lanes: AVX-512F, on x86-64 processors that have it.
    Sixteen,
};

/// run_predictor_model in the given width; only one the processor has the registers of.
Outputs run_predictor_model_in(VectorWidth width, PredictorModel const& model, std::span<float const> features);

}
