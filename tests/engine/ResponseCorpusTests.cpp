// The response fuzzer's corpus (files of every kind the loader takes, the damaged and lying ones
// that once got through, and every input the fuzzer found a fault with) replayed through the fuzz
// target itself, which aborts on any broken rule; the sanitizer builds run it too.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

TEST (ResponseCorpus, EveryInputLoadsAndRestoresWithinTheRulesOrSaysWhyNot)
{
    const juce::File corpus (CORVANE_RESPONSE_CORPUS);
    const auto inputs = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (inputs.size(), 20) << corpus.getFullPathName();
    for (const auto& file : inputs)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), 0);
    }
}
