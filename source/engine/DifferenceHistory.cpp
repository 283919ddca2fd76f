/*
 * Allocates, grows and silences the second input's sample blocks and spectra for each stage, sized
 * from the same layout as the convolver's own.
 */
#include "engine/DifferenceHistory.h"

#include <algorithm>

namespace corvane
{
DifferenceHistory::DifferenceHistory (const Layout& layout)
{
    for (size_t s = 0; s < spectra.size(); ++s)
    {
        const int size = layout.partitionSize[s];
        inputBlocks[s].assign (static_cast<size_t> (3 * size), 0.0f);
        // A transform over two blocks yields one bin more than a block has samples: 64 samples
        // give 65 bins, Nyquist included.
        spectra[s].prepare (size + 1, layout.partitionLimit[s]);
        spectra[s].clear();
    }
    front.prepare (UniformConvolution::frontGeometry (layout));
}

void DifferenceHistory::reserve (const ImpulseSet& set)
{
    for (size_t s = 0; s < spectra.size(); ++s)
        spectra[s].reserve (set.partitionCount[s]);
}

void DifferenceHistory::clear()
{
    for (size_t s = 0; s < spectra.size(); ++s)
    {
        // Filling in place keeps the vector's size, so nothing is allocated on the audio thread.
        std::fill (inputBlocks[s].begin(), inputBlocks[s].end(), 0.0f);
        spectra[s].clear();
    }
    front.clear();
}
} // namespace corvane
