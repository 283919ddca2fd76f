// Time of one response build (decode cached): shaping, rate conversion, set and picture.
//   build/release/bench/corvane-response-build-bench
#include "engine/ImpulseBuilder.h"

#include <benchmark/benchmark.h>

namespace
{
void buildResponse (benchmark::State& state, int program, float size, double sampleRate)
{
    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    params.program = program;
    params.size = size;
    params.sampleRate = sampleRate;
    const auto layout = corvane::computeLayout (sampleRate);
    builder.build (params, layout); // decodes the source once

    for (auto _ : state)
    {
        auto result = builder.build (params, layout);
        benchmark::DoNotOptimize (result.set.get());
    }
}
} // namespace

// Program index 28 is the longest response (8.76 s); index 54 the shortest (0.14 s).
BENCHMARK_CAPTURE (buildResponse, longest_48k_size100, 28, 1.0f, 48000.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (buildResponse, longest_48k_size200, 28, 2.0f, 48000.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (buildResponse, longest_44k_size100, 28, 1.0f, 44100.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (buildResponse, longest_96k_size100, 28, 1.0f, 96000.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (buildResponse, longest_192k_size100, 28, 1.0f, 192000.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (buildResponse, shortest_48k_size100, 54, 1.0f, 48000.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (buildResponse, shortest_48k_size200, 54, 2.0f, 48000.0)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
