// The texts of the warnings a failed file operation shows: each names the file, says what went
// wrong and what the user can do about it.
#pragma once

#include <juce_core/juce_core.h>

namespace FileErrorMessages
{
// "<what> "<full path>": <reason>.\n<advice>"; a reader's generic "Failed to open ..." reason is
// left out, as the first sentence says as much. A reason that names one of the studio's bounds
// gets no advice about damage, whatever the caller's.
juce::String compose (const juce::String& what, const juce::File& file, const juce::String& reason, const juce::String& advice);
// The same for a file the studio was to write. A write beyond one of the studio's bounds wrote
// nothing and kept the file there; its advice is how to come within the bound, to `retry`.
juce::String composeWriting (const juce::String& what, const juce::File& file, const juce::String& reason, const juce::String& advice,
                             const juce::String& retry);

juce::String projectMissing (const juce::File& file);
// Why the path names nothing to read: the file does not exist, or it is a folder; empty for a file.
juce::String whyNotAFile (const juce::String& what, const juce::File& file);
juce::String projectUnreadable (const juce::File& file, const juce::String& reason);
juce::String notAProject (const juce::File& file);
juce::String voicePackageOpened (const juce::File& file);
juce::String importUnsupported (const juce::File& file, const juce::String& supportedPatterns);
juce::String importUnreadable (const juce::File& file, const juce::String& reason);
// The user unticked every part of a sound file in the import box.
juce::String nothingChosenToImport (const juce::File& file);
juce::String saveFailed (const juce::File& file, const juce::String& reason);
juce::String exportFailed (const juce::File& file, const juce::String& reason);
// A recovery backup that could not be written: until one is, a crash loses what the user did
// since the last save.
juce::String backupFailed (const juce::File& backup, const juce::String& reason);
} // namespace FileErrorMessages
