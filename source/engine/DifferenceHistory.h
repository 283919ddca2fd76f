#pragma once

#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "engine/SpectrumHistory.h"
#include "engine/UniformConvolution.h"

#include <array>
#include <vector>

namespace corvane
{
/** What the convolver keeps of its second input, half the difference of a true-stereo response's
    two inputs: per stage, the three blocks of input its transforms read (laid out as the stage's
    own) and the history of their spectra, and what the front keeps of it where the layout has
    one.

    It holds about as much memory as the convolver's own history, so it exists only while such a
    response plays: made on the builder side, lent to the convolver by every process call that
    plays one, and deleted on the builder side again once no call uses it. It starts silent, as
    the convolver's own memory does after a reset.
*/
struct DifferenceHistory
{
    /** Allocates: builder side or prepare only. */
    explicit DifferenceHistory (const Layout& layout);

    /** Makes the history blocks `set` needs, ahead of handing it to the audio thread. [builder
        side] */
    void reserve (const ImpulseSet& set);

    /** Silences the input and the history. [audio thread or prepare] */
    void clear();

    std::array<std::vector<float>, 3> inputBlocks; // [stage]: three blocks in turn
    std::array<SpectrumHistory, 3> spectra;        // [stage]
    UniformConvolution::KeptInput front;
};
} // namespace corvane
