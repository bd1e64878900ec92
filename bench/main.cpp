// The benchmark program; each file registers its own benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
