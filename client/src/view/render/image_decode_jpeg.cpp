// JPEG through libjpeg-turbo: its memory capped, its scans counted, warnings of corrupt data taken as errors,
// and the size and the data's length checked after the header and before any pixel buffer is made.
#include "render/image_decoders.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <jerror.h>
#include <jpeglib.h>
#include <limits>

namespace quellix::render::detail {

namespace {

// What a decoding reads and makes; it lives outside the function that libjpeg's errors jump back to, so that the
// jump leaves no object of ours half-made.
struct JpegRun {
    std::span<uint8_t const> bytes;
    ImageLimits limits;
    bool header_only { false };
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    ImageSize size;
    RgbaImage image;
    char const* unsupported { "" };
    char message[JMSG_LENGTH_MAX] {};
};

JpegRun& run_of(j_common_ptr info) { return *static_cast<JpegRun*>(info->client_data); }

[[noreturn]] void fail(j_common_ptr info)
{
    auto& run = run_of(info);
    (*info->err->format_message)(info, run.message);
    std::longjmp(run.jump, 1);
}

// libjpeg goes on after corrupt data, filling what is missing with grey: a few bytes could then make it produce a
// whole picture. Those warnings end the decoding instead; harmless ones (stray bytes before a marker, an unknown
// JFIF revision) and traces are dropped.
void on_message(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        fail(info);
    default:
        break;
    }
}

// Called as the decoder advances: a file with more scans than any real one would have stops here.
void on_progress(j_common_ptr info)
{
    if (info->is_decompressor == 0)
        return;
    auto const* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MAX_JPEG_SCANS) {
        auto& run = run_of(info);
        info->err->msg_code = 0;
        std::snprintf(run.message, sizeof run.message, "more than %d scans", MAX_JPEG_SCANS);
        std::longjmp(run.jump, 1);
    }
}

// Everything that may end in libjpeg's error jump. Only trivially destructible locals live here, and none is read
// after the jump.
Outcome run_jpeg(jpeg_decompress_struct& info, JpegRun& run)
{
    if (setjmp(run.jump))
        return Outcome::Damaged;
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
    info.mem->max_memory_to_use = static_cast<long>(JPEG_WORKING_MEMORY_BYTES);
    info.progress = &run.progress;
    jpeg_mem_src(&info, run.bytes.data(), static_cast<unsigned long>(run.bytes.size()));
    jpeg_read_header(&info, TRUE);
    run.size = { info.image_width, info.image_height };
    if (run.header_only)
        return Outcome::Decoded;
    if (!run.limits.allow(run.size))
        return Outcome::SizeRefused;
    // Arithmetic coding can describe a block in less than a bit, which the length check below relies on; few
    // programs write it.
    if (info.arith_code != 0) {
        run.unsupported = "arithmetic-coded JPEG";
        return Outcome::Unsupported;
    }
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr
        && info.jpeg_color_space != JCS_RGB) {
        run.unsupported = "JPEG colour space other than grey, YCbCr or RGB";
        return Outcome::Unsupported;
    }
    // The first scan codes every block of its components, each in one bit at least: a file shorter than that
    // cannot hold the picture it declares.
    uint64_t fewest_blocks = std::numeric_limits<uint64_t>::max();
    for (int c = 0; c < info.num_components; ++c) {
        auto const& component = info.comp_info[c];
        fewest_blocks = std::min(fewest_blocks, uint64_t { component.width_in_blocks } * component.height_in_blocks);
    }
    if (fewest_blocks > 8 * uint64_t { run.bytes.size() })
        return Outcome::TooShort;

    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_width != run.size.width || info.output_height != run.size.height || info.output_components != 4)
        return Outcome::Damaged;
    run.image = { run.size.width, run.size.height, {} };
    run.image.pixels.resize(std::size_t { run.size.width } * run.size.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = run.image.pixels.data() + std::size_t { info.output_scanline } * run.size.width * 4;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return Outcome::Damaged;
    }
    // What follows the last scan is not needed and not read.
    return Outcome::Decoded;
}

Outcome run_with_handlers(JpegRun& run, jpeg_decompress_struct& info)
{
    info.err = jpeg_std_error(&run.errors);
    run.errors.error_exit = fail;
    run.errors.emit_message = on_message;
    run.progress.progress_monitor = on_progress;
    info.client_data = &run;
    auto const outcome = run_jpeg(info, run);
    jpeg_destroy_decompress(&info);
    return outcome;
}

}

std::optional<ImageSize> jpeg_header_size(std::span<uint8_t const> bytes)
{
    if (bytes.size() > std::numeric_limits<unsigned long>::max())
        return std::nullopt;
    JpegRun run;
    run.bytes = bytes;
    run.header_only = true;
    jpeg_decompress_struct info {};
    if (run_with_handlers(run, info) != Outcome::Decoded || run.size.width == 0 || run.size.height == 0)
        return std::nullopt;
    return run.size;
}

Result<RgbaImage, ImageError> decode_jpeg(std::span<uint8_t const> bytes, ImageLimits limits)
{
    JpegRun run;
    run.bytes = bytes;
    run.limits = limits;
    jpeg_decompress_struct info {};
    auto outcome = run_with_handlers(run, info);
    if (outcome == Outcome::Decoded)
        return std::move(run.image);
    std::string detail = outcome == Outcome::Unsupported ? run.unsupported : run.message;
    // Running past the memory cap is a refusal of the picture's size, not damage.
    if (outcome == Outcome::Damaged
        && (run.errors.msg_code == JERR_OUT_OF_MEMORY || run.errors.msg_code == JERR_NO_BACKING_STORE)) {
        outcome = Outcome::SizeRefused;
        detail = fmt::format("decoding it needs more than {} MiB", JPEG_WORKING_MEMORY_BYTES >> 20);
    }
    return Unexpected(decoding_error(outcome, ImageFormat::Jpeg, run.size, std::move(detail)));
}

}
