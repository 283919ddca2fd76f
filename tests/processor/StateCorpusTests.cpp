// The state fuzzer's corpus (real blocks, and every block the fuzzer found a fault with) replayed
// through the fuzz target itself, which aborts on any broken rule; the sanitizer builds run it too.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

TEST (StateCorpus, EveryBlockRestoresToFiniteValuesInRangeAndWritesBackTheSame)
{
    const juce::File corpus (CORVANE_STATE_CORPUS);
    const auto blocks = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (blocks.size(), 6) << corpus.getFullPathName();
    for (const auto& file : blocks)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));
        EXPECT_EQ (
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (block.getData()), block.getSize()), 0);
    }
}
