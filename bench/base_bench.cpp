// The logger's cost for a record that no threshold admits: it must stay a comparison, never a format.
#include "base/log.h"

#include <benchmark/benchmark.h>

namespace {

void filtered_record(benchmark::State& state)
{
    constexpr quellix::base::LogTarget target { "quellix::net::connection" };
    int value = 0;
    for (auto _ : state) {
        target.trace("Recv {}", value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(filtered_record);

}
