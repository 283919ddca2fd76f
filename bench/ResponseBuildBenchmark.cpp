// Time of one response rebuild as a turn of a shaping dial meets it: the source already decoded,
// shaping, rate conversion, set and picture, and the deletion of the set the convolver retired.
//   build/rebuild/bench/corvane-response-build-bench
// Each case is repeated five times; read the _median rows. "fresh" builds every set into new
// memory, as the plug-in does once the convolver has deleted the set it retired; "recycled"
// builds into the memory of that retired set instead (what ImpulseBuilder::recycle offers).
#include "engine/ImpulseBuilder.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
enum class Memory
{
    fresh,
    recycled
};

void turnTheDial (benchmark::State& state, int program, float size, double sampleRate, Memory memory)
{
    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    params.program = program;
    params.size = size;
    params.sampleRate = sampleRate;
    const auto layout = corvane::computeLayout (sampleRate);

    // The convolver keeps playing the previous set while the next one is built; the one before
    // it was retired and is collected at the start of the builder's pass.
    std::unique_ptr<corvane::ImpulseSet> playing = builder.build (params, layout).set, retired;
    bool bloomUp = false;

    for (auto _ : state)
    {
        if (memory == Memory::recycled)
            builder.recycle (std::move (retired));
        retired.reset();

        // The bloom dial moves a little: the full length is rebuilt, nothing is reused but the source.
        bloomUp = !bloomUp;
        params.bloom = bloomUp ? 0.05f : 0.0f;
        auto result = builder.build (params, layout);
        benchmark::DoNotOptimize (result.set.get());

        retired = std::move (playing);
        playing = std::move (result.set);
    }
}

// On a thread of its own, like the builder: the memory allocator serves threads from arenas of
// their own, and how it hands out and gives back large blocks there is part of the cost.
void dialTurn (benchmark::State& state, int program, float size, double sampleRate, Memory memory)
{
    std::thread builderThread ([&] { turnTheDial (state, program, size, sampleRate, memory); });
    builderThread.join();
}

void registerCase (const char* name, int program, float size, double sampleRate, Memory memory)
{
    benchmark::RegisterBenchmark (name, dialTurn, program, size, sampleRate, memory)
        ->Unit (benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions (5)
        ->ReportAggregatesOnly (true);
}
} // namespace

int main (int argc, char** argv)
{
    // Program index 28 is the longest response (8.76 s); index 54 the shortest (0.14 s). Size 2
    // doubles the length: the longest shaped response there is.
    registerCase ("longest/48k/size2.0/fresh", 28, 2.0f, 48000.0, Memory::fresh);
    registerCase ("longest/48k/size2.0/recycled", 28, 2.0f, 48000.0, Memory::recycled);
    registerCase ("longest/192k/size2.0/fresh", 28, 2.0f, 192000.0, Memory::fresh);
    registerCase ("longest/192k/size2.0/recycled", 28, 2.0f, 192000.0, Memory::recycled);
    // A size between the tabulated phases: every output interpolates between two table rows.
    registerCase ("longest/48k/size1.99/fresh", 28, 1.99f, 48000.0, Memory::fresh);
    registerCase ("longest/192k/size1.99/fresh", 28, 1.99f, 192000.0, Memory::fresh);
    registerCase ("longest/48k/size1.0/fresh", 28, 1.0f, 48000.0, Memory::fresh);
    registerCase ("longest/44.1k/size1.0/fresh", 28, 1.0f, 44100.0, Memory::fresh);
    registerCase ("longest/96k/size1.0/fresh", 28, 1.0f, 96000.0, Memory::fresh);
    registerCase ("longest/192k/size1.0/fresh", 28, 1.0f, 192000.0, Memory::fresh);
    registerCase ("shortest/48k/size1.0/fresh", 54, 1.0f, 48000.0, Memory::fresh);
    registerCase ("shortest/48k/size2.0/fresh", 54, 2.0f, 48000.0, Memory::fresh);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
