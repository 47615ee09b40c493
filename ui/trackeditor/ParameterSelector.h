// The menu button of a parameter panel that chooses a parameter: the eight base parameters and
// Rap Intonation, enabled by what the group's voice can do, then the vocal modes the voice
// offers and those the group holds without the voice offering them. Message thread only.
#pragma once

#include "model/NoteGroupReference.h"
#include "model/ParameterType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class ParameterSelector : public juce::Button
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void parameterSelected (ParameterSelector*, const ParameterType&) {}
    };

    // What the selector needs of a voice: whether it is an AI voice, and the vocal modes it offers.
    struct VoiceCapabilities
    {
        bool isAI = false;
        juce::StringArray vocalModes;
    };
    // Looks a voice up by its database; nothing when that voice (or version) is not installed.
    using VoiceLookup = std::function<std::optional<VoiceCapabilities> (const DBInfo&)>;

    ParameterSelector();

    void setListener (Listener* newListener) { listener = newListener; }
    void setVoiceLookup (VoiceLookup lookup) { voiceLookup = std::move (lookup); }
    void setPrefix (const juce::String& text, int width);
    void setTextLayout (int textBoxHeight, int fontHeight);
    int getIdealWidth() const;
    void updateItems (NoteGroupReference* reference, bool notify);
    void setParameter (const ParameterType& type, bool notify);
    ParameterType getParameter() const;
    bool isParameterEnabled (const ParameterType& type) const;
    juce::Rectangle<int> getTextArea() const;

    juce::PopupMenu makeMenu() const;
    // What a menu result does; it reaches the selector only while the selector lives.
    std::function<void (int)> makeMenuCallback();
    int getNumItems() const noexcept { return (int) items.size(); }
    juce::String getItemName (int index) const { return names[(size_t) index]; }

    std::function<void()> statusMessageFunction = [] {};

    void mouseEnter (const juce::MouseEvent& e) override;
    void clicked() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void buttonStateChanged() override { repaint(); }

private:
    void select (int index, bool notify);
    int findItem (const ParameterType& type) const;
    juce::String displayName (int index) const;

    NoteGroupReference* reference = nullptr;
    Listener* listener = nullptr;
    std::vector<ParameterType> items;
    std::vector<uint8_t> enabledFlags;
    std::vector<juce::String> names;
    int32_t selectedIndex = 0;
    juce::String prefix;
    int32_t prefixWidth = 0;
    int32_t textBoxHeight = -1;
    int32_t fontHeight = 17;
    VoiceLookup voiceLookup;
};
