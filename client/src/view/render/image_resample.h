// Resizing of RGBA pictures with a three-lobe Lanczos filter, separable (rows, then columns). Debian's image
// libraries that have one either bring a whole framework for this one call or convert packed RGB through YUV on
// the way, so the filter is our own and small.
#pragma once

#include "render/image.h"

#include <cstdint>

namespace quellix::render {

/// The Lanczos-3 kernel: sinc(x) sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

/// `source` resampled to `width` x `height` (each at least 1; a side of 0 is taken as 1). Colours are filtered
/// premultiplied by their opacity, so transparent texels lend no colour; results are rounded and clamped to
/// 0..255 (the filter's lobes overshoot at sharp edges). An empty source gives a transparent picture.
RgbaImage resample_lanczos3(RgbaImage const& source, uint32_t width, uint32_t height);

}
