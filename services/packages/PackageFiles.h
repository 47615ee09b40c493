// The rules by which package contents reach the disk: which entry and voice names are safe, and
// writing a file below a root folder so that nothing lands outside it. A file is written beside
// its target and renamed over it, so a failed write leaves the old file, and a symbolic link at
// the target is replaced, never followed. Any thread; no state.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace PackageFiles
{
// A relative path of plain names joined by "/": no "..", ".", empty, absolute or drive parts,
// no backslashes or control characters.
bool isSafeEntryName (const juce::String& name);
// A voice name that can name a folder: not empty, no "/", "\\", "..", control characters, no
// leading ".".
bool isSafeVoiceName (const juce::String& name);

// True when file lies strictly below root and no folder between them (nor root's own path
// outside the ones the user gave) is a symbolic link.
bool liesSafelyBelow (const juce::File& file, const juce::File& root);
// True when the path is a symbolic link (not followed).
bool isSymbolicLink (const juce::File& file);

// How a checked copy of a stream ended.
enum class CopyOutcome
{
    complete,
    readFailed,
    writeFailed,
    longerThanDeclared,
    shorterThanDeclared
};
// Hands the whole of source to sink in pieces of at most 1 MiB. A source that knows its length
// must yield exactly that many bytes: one that yields more is stopped as soon as it does, before
// the excess reaches the sink, and one that yields fewer fails at its end.
CopyOutcome copyChecked (juce::InputStream& source, const std::function<bool (const char* data, int length)>& sink);

// Fails, naming the folder and both sizes, when bytes do not fit in the space free on the volume
// of folder (or of its nearest existing parent, when it does not exist yet).
juce::Result checkRoomFor (juce::int64 bytes, const juce::File& folder);

// Writes the stream into target, which must lie safely below root, making missing folders.
// onPiece is told the length of every piece written. Fails, naming the file, on any open,
// write or rename error and when the stream yields more or fewer bytes than its length; the
// target is then as it was and nothing is left beside it.
juce::Result writeFile (juce::InputStream& source, const juce::File& target, const juce::File& root,
                        const std::function<void (juce::int64)>& onPiece = {});
// Copies a file the same way (beside the target, then renamed over it).
juce::Result copyFile (const juce::File& source, const juce::File& target, const juce::File& root);
// Writes text as the whole content of target, the same way.
juce::Result writeText (const juce::String& text, const juce::File& target, const juce::File& root);
} // namespace PackageFiles
