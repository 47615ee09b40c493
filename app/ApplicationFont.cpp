/*
 * Chooses a font file, checks it and makes it the default sans-serif typeface of a look-and-feel.
 * The work is split in two: readFontData() does the slow reading and checking on any thread, and
 * installFontData() makes the typeface from the bytes. An empty block between them means failure.
 * install() runs both in one go, while installInBackground() puts a thread switch between them.
 */
#include "app/ApplicationFont.h"

#include "ui/toolkit/TypefaceCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
const char* const bundledFontName = "NotoSansCJKjp-Regular.otf";

// The framework's font engine dereferences the face of data FreeType cannot open, so a damaged
// font file is refused here before it reaches the framework.
bool isReadableFont (const juce::MemoryBlock& data)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;
    FT_Face face = nullptr;
    // FreeType reads straight from this memory without copying it, so the block must outlive the
    // face; both handles are released before returning. Index 0 opens the first face, which also
    // suits a .ttc collection.
    const auto readable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data.getData()),
                                              (FT_Long) data.getSize(), 0, &face) == 0;
    if (face != nullptr)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return readable;
}
} // namespace

juce::File ApplicationFont::findBundledFontFile (const juce::File& executable, const juce::File& workingDirectory)
{
    // For /opt/studio/bin/app this tries /opt/studio/bin/fonts, /opt/studio/fonts, /opt/fonts and
    // /fonts. The root is tested before the loop ends.
    for (auto folder = executable.getParentDirectory();; folder = folder.getParentDirectory())
    {
        // The nearest "fonts" folder settles the search even when the font is not in it;
        // findFontFile() then sees a file that does not exist and turns to the system faces.
        if (folder.getChildFile ("fonts").isDirectory())
            return folder.getChildFile ("fonts").getChildFile (bundledFontName);
        if (folder.isRoot() || folder == folder.getParentDirectory())
            break;
    }
    return workingDirectory.getChildFile (bundledFontName);
}

juce::Array<juce::File> ApplicationFont::getSystemCjkFaces()
{
    // Installed by Debian's fonts-noto-cjk.
    return { juce::File ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
             juce::File ("/usr/share/fonts/opentype/noto/NotoSansCJKjp-Regular.otf") };
}

juce::File ApplicationFont::findFontFile (const juce::File& executable, const juce::File& workingDirectory,
                                          const juce::Array<juce::File>& systemFaces)
{
    const auto bundled = findBundledFontFile (executable, workingDirectory);
    if (bundled.existsAsFile())
        return bundled;
    for (const auto& face : systemFaces)
        if (face.existsAsFile())
            return face;
    // Nothing was found: the missing path is returned so that loading it fails with the usual
    // warning.
    return bundled;
}

namespace
{
// Reads and checks the file; empty (with a logged warning) when it cannot be read or is no font.
// Any thread.
juce::MemoryBlock readFontData (const juce::File& fontFile)
{
    juce::MemoryBlock data;
    if (! fontFile.existsAsFile() || ! fontFile.loadFileAsData (data) || data.isEmpty())
    {
        juce::Logger::writeToLog ("WARNING: could not load app font file.");
        return {};
    }
    if (! isReadableFont (data))
    {
        juce::Logger::writeToLog ("WARNING: could not create typeface.");
        return {};
    }
    return data;
}

bool installFontData (const juce::MemoryBlock& data, juce::LookAndFeel& laf)
{
    // The reader has already logged the reason.
    if (data.isEmpty())
        return false;
    const auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    if (typeface == nullptr || typeface->getName().isEmpty())
    {
        juce::Logger::writeToLog ("WARNING: could not create typeface.");
        return false;
    }
    // The look-and-feel keeps the cache through a reference-counted pointer, which frees it.
    laf.setDefaultSansSerifTypeface (new TypefaceCache (typeface));
    return true;
}
} // namespace

bool ApplicationFont::install (const juce::File& fontFile, juce::LookAndFeel& laf)
{
    return installFontData (readFontData (fontFile), laf);
}

void ApplicationFont::installInBackground (const juce::File& fontFile, juce::LookAndFeel& laf, std::function<void (bool)> onDone)
{
    // Weak, because the look-and-feel may be destroyed while the file is being read; it is tested
    // only back on the message thread.
    juce::WeakReference<juce::LookAndFeel> target (&laf);
    juce::Thread::launch ([fontFile, target, onDone = std::move (onDone)] {
        // Shared, so that copying the callback does not copy many megabytes of font data.
        auto data = std::make_shared<juce::MemoryBlock> (readFontData (fontFile));
        juce::MessageManager::callAsync ([data, target, onDone] {
            const auto installed = target != nullptr && installFontData (*data, *target.get());
            // Components painted meanwhile used the framework's font.
            if (installed)
                for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                    juce::Desktop::getInstance().getComponent (i)->repaint();
            // Reached on failure as well, and when the look-and-feel is gone, with false in both
            // cases.
            if (onDone)
                onDone (installed);
        });
    });
}
