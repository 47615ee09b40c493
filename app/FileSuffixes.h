// What a file is taken for by its suffix, in either case: file systems and other programs write
// suffixes so ("Voice.QLPK", "Song.MID"). The window's drop and the hand-off to a running studio
// tell files apart with these alone.
#pragma once

#include <juce_core/juce_core.h>

namespace FileSuffixes
{
inline bool endsWithAny (const juce::String& path, const juce::StringArray& suffixes)
{
    for (const auto& suffix : suffixes)
        if (path.endsWithIgnoreCase (suffix))
            return true;
    return false;
}

inline bool isVoicePackage (const juce::String& path) { return path.endsWithIgnoreCase (".qlpk"); }

inline bool isProject (const juce::String& path) { return path.endsWithIgnoreCase (".qlp"); }
} // namespace FileSuffixes
