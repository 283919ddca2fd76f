#include "engine/ImpulseSetAssembly.h"

#include "engine/RealFft.h"
#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
std::unique_ptr<ImpulseSet> assembleImpulseSet (const float* left, const float* right, int length,
                                                const Layout& layout, int generation, const StopRequest& stop)
{
    auto set = std::make_unique<ImpulseSet>();
    set->generation = generation;

    const float* channels[2] = { left, right };
    const auto headCount = std::min (length, layout.headLength);
    set->headLeft.assign (static_cast<size_t> (layout.headLength), 0.0f);
    set->headRight.assign (static_cast<size_t> (layout.headLength), 0.0f);
    std::copy (left, left + headCount, set->headLeft.begin());
    std::copy (right, right + headCount, set->headRight.begin());

    for (int stage = 0; stage < 3; ++stage)
    {
        const int start = layout.stageOffset[static_cast<size_t> (stage)];
        const int end =
            stage < 2 ? std::min (length, layout.stageOffset[static_cast<size_t> (stage + 1)]) : length;
        const int partitionSize = layout.partitionSize[static_cast<size_t> (stage)];
        if (end <= start)
            continue;

        const int count = std::min ((end + partitionSize - start - 1) / partitionSize,
                                    layout.partitionLimit[static_cast<size_t> (stage)]);
        set->partitionCount[static_cast<size_t> (stage)] = count;
        if (count == 0)
            continue;

        const int bins = partitionSize + 1;
        RealFft fft (static_cast<int> (std::lround (std::log2 (2.0 * partitionSize))));
        std::vector<float> scratch (static_cast<size_t> (4 * partitionSize));

        for (int channel = 0; channel < 2; ++channel)
        {
            auto& re = set->spectrumRe[static_cast<size_t> (stage)][static_cast<size_t> (channel)];
            auto& im = set->spectrumIm[static_cast<size_t> (stage)][static_cast<size_t> (channel)];
            re.assign (static_cast<size_t> (count * bins), 0.0f);
            im.assign (static_cast<size_t> (count * bins), 0.0f);

            for (int partition = 0; partition < count; ++partition)
            {
                if (stopRequested (stop))
                    return nullptr;
                vec::clear (scratch.data(), static_cast<int> (scratch.size()));
                const int offset = start + partition * partitionSize;
                if (offset < end)
                {
                    const auto* source = channels[channel] + offset;
                    std::copy (source, source + std::min (partitionSize, end - offset), scratch.begin());
                }

                fft.performRealOnlyForwardTransform (scratch.data());
                float* reOut = re.data() + partition * bins;
                float* imOut = im.data() + partition * bins;
                for (int k = 0; k < bins; ++k)
                {
                    reOut[k] = scratch[static_cast<size_t> (2 * k)];
                    imOut[k] = scratch[static_cast<size_t> (2 * k + 1)];
                }
            }
        }
    }
    return set;
}

ResponsePicture drawResponsePicture (const float* left, const float* right, int length, double sampleRate,
                                     int program)
{
    ResponsePicture picture;
    picture.lengthSeconds = static_cast<float> (length / sampleRate);
    picture.program = program;

    const float* channels[2] = { left, right };
    const auto n = static_cast<int64_t> (length);
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int bin = 0; bin < ResponsePicture::binCount; ++bin)
        {
            const auto first = n * bin / ResponsePicture::binCount;
            auto last = n * (bin + 1) / ResponsePicture::binCount;
            last = std::min (std::max (last, first + 1), n);

            float peak = 0.0f;
            for (auto i = first; i < last; ++i)
                peak = std::max (peak, std::abs (channels[channel][i]));
            picture.envelope[static_cast<size_t> (channel)][static_cast<size_t> (bin)] = peak;
        }
    }
    return picture;
}
} // namespace corvane
