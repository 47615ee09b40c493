// Helpers for tests of project files: a scratch folder, files written from inline text, and
// loading through the format's wrapper.
#pragma once

#include "formats/QLPProjectFormat.h"

#include <memory>

namespace format_test
{
// One quarter note in blicks, the unit of score positions.
constexpr int64_t Q = Blicks::perQuarter;

// A fresh folder under the system's temporary folder, deleted with its content afterwards.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto f = file (name);
        f.replaceWithText (text);
        return f;
    }

    juce::File write (const juce::String& name, std::initializer_list<uint8_t> bytes) const
    {
        const std::vector<uint8_t> data (bytes);
        auto f = file (name);
        f.replaceWithData (data.data(), data.size());
        return f;
    }

    // Test processes run side by side: a unique name keeps one from deleting another's folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ql_formats_" + juce::Uuid().toString());
};

// The result of loading a text through the wrapper: the project (or null) and the message.
struct Loaded
{
    std::unique_ptr<Project> project;
    juce::String error;
    int32_t version;
};

inline Loaded loadText (const juce::String& text)
{
    const ScratchFolder scratch;
    QLPProjectFormat format;
    auto project = ProjectFormat::loadProject (format, scratch.write ("p.qlp", text));
    return { std::move (project), format.error, format.version };
}

// Reads a text directly with the format's reader, keeping a project that comes back with a message.
inline Loaded readText (const juce::String& text)
{
    QLPProjectFormat format;
    auto project = format.loadProjectFromText (text);
    return { std::move (project), format.error, format.version };
}

// A minimal project text around one track object.
inline juce::String withTrack (const juce::String& trackJson, const juce::String& extra = {})
{
    return "{\"version\":134," + extra + "\"tracks\":[" + trackJson + "]}";
}
} // namespace format_test
