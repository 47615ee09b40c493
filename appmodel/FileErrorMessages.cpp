/*
 * Builds the texts shown when a file cannot be opened, imported, exported or saved. Each public
 * function supplies the wording for one case and passes it to compose or, for writing, to
 * composeWriting. Both put a heading with the full path and the reason above a line of advice, and
 * both replace that advice when the reason is an exceeded bound of the studio.
 */
#include "appmodel/FileErrorMessages.h"

#include "model/StudioBounds.h"

namespace
{
// Strips outer spaces and then closing full stops, because heading adds its own: " Disk full. "
// becomes "Disk full". An empty reason stays empty.
juce::String detailOf (const juce::String& reason)
{
    return reason.trim().trimCharactersAtEnd (".");
}

// "<what> "<full path>": <reason>."
juce::String heading (const juce::String& what, const juce::File& file, const juce::String& detail)
{
    auto text = what + " \"" + file.getFullPathName() + "\"";
    // A reason that starts with "Failed to open" would only repeat the heading, so it is left out,
    // as an empty one is. The text then ends right after the quoted path.
    if (detail.isNotEmpty() && ! detail.startsWith ("Failed to open"))
        text << ": " << detail;
    return text + ".";
}
} // namespace

juce::String FileErrorMessages::compose (const juce::String& what, const juce::File& file, const juce::String& reason, const juce::String& advice)
{
    const auto detail = detailOf (reason);
    // A file beyond a bound may be sound: advice for a damaged one would mislead.
    if (StudioBounds::isExcess (detail))
        return heading (what, file, detail) + "\nThat is a bound of the studio; the file may be sound, and nothing was changed.";
    return heading (what, file, detail) + "\n" + advice;
}

// The retry text ends a sentence and gets its full stop here, so it must come without one: "save
// again" becomes "then save again." It is used only when a bound was exceeded; otherwise the
// advice is shown.
juce::String FileErrorMessages::composeWriting (const juce::String& what, const juce::File& file, const juce::String& reason,
                                                const juce::String& advice, const juce::String& retry)
{
    const auto detail = detailOf (reason);
    // The writer refused what the studio could not open again: no folder or disk is at fault.
    if (StudioBounds::isExcess (detail))
        return heading (what, file, detail) + "\nThat is a bound of the studio: nothing was written, and the file there is kept as it was. "
               + "Remove what goes beyond the bound (Undo takes back the last additions), then " + retry + ".";
    return heading (what, file, detail) + "\n" + advice;
}

juce::String FileErrorMessages::projectMissing (const juce::File& file)
{
    return compose ("There is no project file", file, {}, "It may have been moved, renamed or deleted: choose it again with Open Project.");
}

// An empty result means that the path names an existing file and there is nothing to report. A
// folder counts as existing too, so it needs a test of its own.
juce::String FileErrorMessages::whyNotAFile (const juce::String& what, const juce::File& file)
{
    if (file.isDirectory())
        return compose (what, file, "it is a folder, not a file", "Choose a project or score file inside it.");
    if (! file.exists())
        return compose (what, file, "it does not exist", "It may have been moved, renamed or deleted: check its name and folder.");
    return {};
}

juce::String FileErrorMessages::projectUnreadable (const juce::File& file, const juce::String& reason)
{
    return compose ("Could not read the project", file, reason,
                    "The file is damaged or is no project of this studio; the open project stays as it was. Open a backup copy of it instead.");
}

juce::String FileErrorMessages::notAProject (const juce::File& file)
{
    return compose ("Cannot open", file, {}, "Open Project opens .qlp and .qla projects; bring scores of other programs in with Import.");
}

juce::String FileErrorMessages::voicePackageOpened (const juce::File& file)
{
    return compose ("Cannot open", file, "it is a voice package, not a project",
                    "A voice package is installed by dropping it on the studio's window, or by starting the studio with it: quillora-studio "
                        + file.getFileName().quoted() + ".");
}

juce::String FileErrorMessages::importUnsupported (const juce::File& file, const juce::String& supportedPatterns)
{
    // The extension includes its dot, so "song.xyz" is reported as '.xyz'. Patterns arrive
    // separated by semicolons and are spaced out for reading: "*.a;*.b" becomes "*.a, *.b".
    return compose ("Cannot import", file, "files ending in '" + file.getFileExtension() + "' are not supported",
                    "Choose a file of one of these kinds: " + supportedPatterns.replace (";", ", ") + ".");
}

juce::String FileErrorMessages::importUnreadable (const juce::File& file, const juce::String& reason)
{
    return compose ("Could not import", file, reason,
                    "The file is damaged or not of the kind its name says; save or export it again from the program that made it.");
}

juce::String FileErrorMessages::nothingChosenToImport (const juce::File& file)
{
    return compose ("Nothing was imported from", file, "no track was ticked",
                    "Tick the tracks to import in the list, then choose OK; the project stays as it was.");
}

juce::String FileErrorMessages::saveFailed (const juce::File& file, const juce::String& reason)
{
    return composeWriting ("Could not save the project to", file, reason,
                           "Check that the folder exists, is writable and has free space, or choose another place with Save As.", "save again");
}

juce::String FileErrorMessages::exportFailed (const juce::File& file, const juce::String& reason)
{
    return composeWriting ("Could not export to", file, reason, "Check that the folder exists, is writable and has free space, or choose another file.",
                           "export again");
}

juce::String FileErrorMessages::backupFailed (const juce::File& backup, const juce::String& reason)
{
    // The warning appears whichever text composeWriting picks: it opens the normal advice, and it
    // closes the retry text for an exceeded bound. There it loses its full stop, since
    // composeWriting adds one and the message would otherwise end in two.
    const juce::String risk = "Until a backup is written, a crash would lose the changes since the project was last saved.";
    return composeWriting ("Could not write the recovery backup of the project to", backup, reason,
                           risk + " Check that the folder exists, is writable and has free space, and save the project meanwhile.",
                           "save the project. " + risk.trimCharactersAtEnd ("."));
}
