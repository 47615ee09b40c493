// The application font: looked for beside the program, then Debian's CJK face, and installed,
// wrapped in a typeface cache, as the default sans-serif typeface. Without either the
// framework's system font stays. Message thread, at start-up, unless said otherwise.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ApplicationFont
{
// "fonts/NotoSansCJKjp-Regular.otf" in the first ancestor folder of the executable that has a
// "fonts" child, else "./NotoSansCJKjp-Regular.otf"; a file that does not exist when neither is there.
juce::File findBundledFontFile (const juce::File& executable, const juce::File& workingDirectory);
// The bundled file when it exists, else the first of the system's CJK faces that exists.
juce::File findFontFile (const juce::File& executable, const juce::File& workingDirectory,
                         const juce::Array<juce::File>& systemFaces);
juce::Array<juce::File> getSystemCjkFaces();

// Loads the font into laf's default sans-serif typeface; false (with a logged warning) when the
// file cannot be read or is no font.
bool install (const juce::File& fontFile, juce::LookAndFeel& laf);

// The same without holding up the message thread: the file (the CJK face is many megabytes) is
// read and checked on a thread of its own, the typeface made and installed on the message thread
// afterwards, when laf still exists. onDone (may be empty) receives whether it was installed.
void installInBackground (const juce::File& fontFile, juce::LookAndFeel& laf, std::function<void (bool)> onDone = {});
} // namespace ApplicationFont
