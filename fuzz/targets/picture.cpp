// Pictures from outside (lvz images, custom graphics, banners): any bytes through the image decoder with the
// largest limits an outside picture gets. A decoded picture lies within the limits and matches the size its
// header declares, and no input makes one decoding hold more than the stated memory cap.
#include "render/image_decode.h"
#include "support/fuzz_target.h"
#include "support/heap_peak.h"

namespace quellix::fuzz {

QUELLIX_FUZZ_TARGET(picture)
{
    HeapPeak const heap;
    {
        auto const decoded = render::decode_image(input, render::OUTSIDE_IMAGE_LIMITS);
        if (decoded) {
            render::ImageSize const size { decoded->width, decoded->height };
            FUZZ_CHECK(render::OUTSIDE_IMAGE_LIMITS.allow(size));
            FUZZ_CHECK(decoded->pixels.size() == std::size_t { size.width } * size.height * 4);
            FUZZ_CHECK(render::declared_image_size(input, render::sniff_image_format(input)) == size);
        } else {
            FUZZ_CHECK(!render::to_string(decoded.error()).empty());
        }
    }
    FUZZ_CHECK(heap.peak_bytes() <= render::MAX_PICTURE_DECODING_BYTES);
}

}
