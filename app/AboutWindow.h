// The About window: a fixed-size top-level window owning a fresh AboutContents. It does not block
// the main window; its close button, or Escape, deletes it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AboutWindow : public juce::DocumentWindow
{
public:
    // Puts the window on the desktop, centred on the given component (the screen when null); the
    // licence link shows its folder with revealFolder.
    AboutWindow (juce::Colour background, juce::Component* centreOn, std::function<void (const juce::File&)> revealFolder = {});

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;
};
