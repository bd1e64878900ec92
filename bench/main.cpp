// The benchmark program; each file registers its own benchmarks. The whole run has a data folder of its own, so
// that what a benchmark saves (config, logs, zone files) never lands in the user's, whatever the caller's
// environment names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

std::filesystem::path make_data_folder()
{
    std::random_device seed;
    std::error_code error;
    auto const base = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("quellix-bench-" + std::to_string(seed()));
        if (std::filesystem::create_directory(candidate, error))
            return candidate;
    }
    return {};
}

}

int main(int argc, char** argv)
{
    auto const folder = make_data_folder();
    if (folder.empty()) {
        std::fputs("no temporary data folder for the benchmarks\n", stderr);
        return 1;
    }
    setenv("APPDATA", folder.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        status = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
