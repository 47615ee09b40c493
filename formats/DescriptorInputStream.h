// A stream over a file descriptor it owns: the file as it was when the descriptor was opened,
// whatever is put in its path's place afterwards. Used by one thread at a time.
#pragma once

#include <juce_core/juce_core.h>

class DescriptorInputStream final : public juce::InputStream
{
public:
    explicit DescriptorInputStream (int ownedDescriptor) noexcept : fd (ownedDescriptor) {}
    ~DescriptorInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maximumBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    const int fd;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorInputStream)
};
