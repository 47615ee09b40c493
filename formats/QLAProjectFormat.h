// Project files of the studio's older own format (".qla"): the older JSON tree is converted into
// a tree of the current own format, marked as version 100, and read by the own format's reader
// with its rules for that version. Import only. Message thread.
#pragma once

#include "formats/ProjectFormat.h"

#include <functional>

class QLAProjectFormat : public ProjectFormat
{
public:
    bool save (const Project&, const juce::File&) override { return false; }
    std::unique_ptr<Project> load (const juce::File& source) override;

    // The text as read from the file at `path` (named in messages).
    std::unique_ptr<Project> importText (const juce::String& text, const juce::String& path);

    // The conversion; values of the wrong kind convert as empty rather than failing.
    juce::var importProject (const juce::var& old);
    juce::var importTime (const juce::var& old);
    juce::var importTrack (const juce::var& track);
    juce::var importMixer (const juce::var& mixer);
    juce::var importParameters (const juce::var& track);
    juce::var importNote (const juce::var& note);
    juce::var importInstrumental (const juce::var& old);
    void appendConverted (juce::Array<juce::var>& target, const juce::var& old, const juce::Identifier& key,
                          const std::function<juce::var (const juce::var&)>& convert);

    int32_t legacyVersion = 7;
};
