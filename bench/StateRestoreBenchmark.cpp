// Time to restore a state block that is mostly what the state does not define, as a damaged or
// hostile song holds it: flat (siblings by the hundred thousand) and deep (nesting to the
// limit, over and over), at 0.1, 1 and 10 MB, reported in MB/s; and the two 400 KB blocks that
// once took seconds to minutes (100 000 empty siblings; 40 000 attributes on the root).
//   build/release/bench/corvane-state-restore-bench
// Also how long the processor takes to go while its loader reads the longest file a user may
// bring (20 s of 384 kHz stereo).
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <string>

namespace
{
juce::MemoryBlock blockOf (const juce::String& text)
{
    juce::MemoryBlock block ("VC2!", 4);
    const auto length = static_cast<juce::uint32> (text.getNumBytesAsUTF8());
    const juce::uint32 littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    block.append (&littleEndian, 4);
    block.append (text.toRawUTF8(), length);
    block.append ("", 1);
    return block;
}

const juce::String parameters = R"(<PARAM id="mix" value="40"/><PARAM id="decay" value="55"/>)";

/** The parameters, then `unit` repeated until the text holds `bytes`. */
juce::String repeated (const std::string& unit, size_t bytes)
{
    std::string text = "<CORVANE>" + parameters.toStdString();
    text.reserve (bytes + unit.size() + 16);
    while (text.size() < bytes)
        text += unit;
    return juce::String::fromUTF8 ((text + "</CORVANE>").c_str());
}

juce::String flat (size_t bytes)
{
    return repeated (R"(<X a="1" b="two"/>)", bytes);
}

juce::String deep (size_t bytes)
{
    std::string group;
    for (int depth = 0; depth < 31; ++depth)
        group += "<A d=\"" + std::to_string (depth) + "\">";
    for (int depth = 0; depth < 31; ++depth)
        group += "</A>";
    return repeated (group, bytes);
}

juce::String siblings()
{
    std::string text = "<CORVANE>";
    for (int i = 0; i < 100000; ++i)
        text += "<X/>";
    return juce::String::fromUTF8 ((text + parameters.toStdString() + "</CORVANE>").c_str());
}

juce::String attributes()
{
    std::string text = "<CORVANE";
    for (int i = 0; i < 40000; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return juce::String::fromUTF8 ((text + ">" + parameters.toStdString() + "</CORVANE>").c_str());
}

// The processor every restore goes into; main owns it, inside JUCE's lifetime. (Function-local
// statics would outlive main's scope and be torn down after JUCE's own statics, which crashed
// the program at exit.)
TarnikCorvaneAudioProcessor* restoringProcessor = nullptr;

void restore (benchmark::State& state, const juce::String& text)
{
    const auto block = blockOf (text);
    auto& restoring = *restoringProcessor;
    for (auto _ : state)
        restoring.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) *
                             static_cast<int64_t> (block.getSize()));
}

juce::File longestFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("corvane-bench-longest-384k.wav");
    if (file.existsAsFile())
        return file;
    const int length = 20 * 384000;
    juce::AudioBuffer<float> samples (2, length);
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            samples.setSample (channel, i,
                               (random.nextFloat() - 0.5f) * (1.0f - static_cast<float> (i) / length));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 384000.0, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (samples, 0, length);
    return file;
}

void destroyDuringLoad (benchmark::State& state)
{
    const auto file = longestFile();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto loading = std::make_unique<TarnikCorvaneAudioProcessor>();
        loading->loadUserResponseInBackground (file);
        juce::Thread::sleep (static_cast<int> (state.range (0)));
        state.ResumeTiming();
        loading.reset();
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TarnikCorvaneAudioProcessor restoring;
    restoringProcessor = &restoring;

    for (const auto& [name, make] : { std::pair { "flat", flat }, std::pair { "deep", deep } })
        for (const size_t bytes : { size_t (100000), size_t (1000000), size_t (10000000) })
            benchmark::RegisterBenchmark (
                (juce::String (name) + "/" + juce::String (bytes / 1.0e6) + "MB").toRawUTF8(),
                [text = make (bytes)] (benchmark::State& state) { restore (state, text); })
                ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("siblings100000",
                                  [text = siblings()] (benchmark::State& state) { restore (state, text); })
        ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("attributes40000",
                                  [text = attributes()] (benchmark::State& state) { restore (state, text); })
        ->Unit (benchmark::kMillisecond);
    // The processor goes 0.2 s and 1 s into the load.
    benchmark::RegisterBenchmark ("destroyDuringLongestLoad", destroyDuringLoad)
        ->Arg (200)
        ->Arg (1000)
        ->Iterations (5)
        ->Unit (benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
