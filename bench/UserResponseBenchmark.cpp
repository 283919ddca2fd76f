// Time to take in a user's own response: from its file (decode, 24-bit grid, FLAC, loudness), and
// from a saved state's stored form (what a host waits for while it opens a song), and the first
// build from it at the host's rate.
//   build/release/bench/corvane-user-response-bench
// Responses are decaying noise, the hardest case for FLAC; the longest is cut at 20 s.
#include "engine/ImpulseBuilder.h"
#include "engine/UserResponse.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
juce::File writeResponse (double seconds, double rate)
{
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("corvane-bench-" + juce::String (seconds) + "s-" + juce::String (rate) + ".wav");
    if (file.existsAsFile())
        return file;
    const auto length = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> samples (2, length);
    juce::Random random (7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            samples.setSample (
                channel, i, (random.nextFloat() - 0.5f) * static_cast<float> (std::exp (-4.0 * i / length)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (samples, 0, length);
    return file;
}

void fromFile (benchmark::State& state, double seconds, double rate)
{
    const auto file = writeResponse (seconds, rate);
    for (auto _ : state)
        benchmark::DoNotOptimize (corvane::loadUserResponse (file).response.get());
}

void fromState (benchmark::State& state, double seconds, double rate)
{
    const auto stored = corvane::loadUserResponse (writeResponse (seconds, rate)).response;
    for (auto _ : state)
        benchmark::DoNotOptimize (
            corvane::restoreUserResponse ("x.wav", stored->flac.getData(), stored->flac.getSize())
                .response.get());
    state.counters["storedMB"] = static_cast<double> (stored->flac.getSize()) / 1.0e6;
}

void firstBuild (benchmark::State& state, double seconds, double rate)
{
    const auto stored = corvane::loadUserResponse (writeResponse (seconds, rate)).response;
    corvane::ShapeParams params;
    params.userResponse = stored;
    params.sampleRate = 48000.0;
    const auto layout = corvane::computeLayout (48000.0);
    for (auto _ : state)
    {
        // A builder of its own each time: the source is decoded afresh, as on a first load.
        corvane::ImpulseBuilder builder;
        const auto result = builder.build (params, layout);
        if (result.set == nullptr)
            state.SkipWithError ("nothing was built");
        benchmark::DoNotOptimize (result.set.get());
    }
}

void registerCases (const char* what, void (*function) (benchmark::State&, double, double))
{
    for (const auto& [seconds, rate] :
         { std::pair { 2.0, 48000.0 }, std::pair { 8.0, 48000.0 }, std::pair { 20.0, 96000.0 } })
        benchmark::RegisterBenchmark (
            (juce::String (what) + "/" + juce::String (seconds) + "s/" + juce::String (rate / 1000.0) + "k")
                .toRawUTF8(),
            function, seconds, rate)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions (3)
            ->ReportAggregatesOnly (true);
}
} // namespace

int main (int argc, char** argv)
{
    registerCases ("file", fromFile);
    registerCases ("state", fromState);
    registerCases ("firstBuild48k", firstBuild);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
