// The open and save choosers of files. The desktop's own file dialog is used where one can be
// shown (the framework runs it as a child process and keeps the message loop going); where none
// can, the framework's built-in chooser takes its place and the log says so. While a chooser is
// open the rest of the application takes no clicks or keys. Message thread only; each answer
// comes in a later turn of the message loop.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Dialogs
{
// The chosen path, or an empty string when the user cancelled. The filter is a list of
// wildcards separated by ";" ("*.qlp;*.qla"); an empty one offers every file.
void chooseFileToOpen (const juce::String& title, const juce::String& filter, std::function<void (juce::String)> onChosen);

// The chosen path carrying ".extension", or an empty string when the user cancelled. The flag
// is kept for callers and has no effect.
void chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& extension, bool,
                       std::function<void (juce::String)> onChosen);

// Makes a chosen save path carry the extension (without its dot): a path that has it (in any
// letter case) stays; one of the studio's known file extensions (compared exactly) is replaced;
// anything else gets the extension appended.
juce::String ensureSaveExtension (const juce::String& path, const juce::String& extension);

// Whether the desktop offers a file dialog; tests replace the check.
extern std::function<bool()> isNativeFileChooserAvailable;
// Whether the log has said that the built-in chooser stands in for the desktop's (it says so once
// a session); tests clear it, so that what they see does not depend on an earlier test.
extern bool builtInChooserAnnounced;
} // namespace Dialogs
