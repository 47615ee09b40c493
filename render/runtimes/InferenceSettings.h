// The "HNNI" settings an AI voice's inference backend is built with. The application copies them
// here on the message thread; runtimes built afterwards use them, built ones keep theirs.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace LRS
{
struct InferenceSettings
{
    bool enableF16C = true;
    bool enableQuantization = true;
    int32_t pipelineParallelism = 4;
    // Where AI voices keep their laid-out weights between loads (made when missing); none when
    // empty, and every load then lays the weights out anew.
    juce::File weightCacheFolder;
};
} // namespace LRS
