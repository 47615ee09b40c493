// The library panel's miniature of one group's notes, fitted to its width; only the background
// while no group is shown. Message thread only.
#pragma once

#include "ui/arrangement/NotePreviewPainter.h"

#include <memory>

class NoteGroupPreview : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x0FF31006
    };

    // Null shows nothing but the background.
    void setGroup (NoteGroup* group);
    NoteGroup* getGroup() const noexcept { return group; }

    void paint (juce::Graphics&) override;

private:
    NoteGroup* group = nullptr;
    std::unique_ptr<NotePreviewPainter> painter;
};
