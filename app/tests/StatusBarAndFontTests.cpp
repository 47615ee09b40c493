/*
 * Exercises the application font from lookup to installation. The first test works on paths alone,
 * in a scratch folder tree; the second installs a file directly into a look and feel, and the
 * third does so in the background, with the result arriving through the message loop. Success is
 * judged by asking the look and feel for a typeface and checking that it is a TypefaceCache.
 */
#include "app/ApplicationFont.h"
#include "app/MainComponent.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/StatusBarMessages.h"
#include "ui/toolkit/StatusBar.h"
#include "ui/toolkit/TooltipSingleton.h"
#include "tools/testing/MessageLoop.h"
#include "ui/toolkit/TypefaceCache.h"

#include <gtest/gtest.h>

TEST (ApplicationFont, LooksBesideTheProgramThenForTheSystemFace)
{
    const juce::TemporaryFile root;
    const auto top = root.getFile();
    const auto executable = top.getChildFile ("bin").getChildFile ("studio").getChildFile ("quillora");
    // Creating the file also creates its parent folders, which turns the temporary path itself
    // into a folder.
    executable.create();
    const auto workingDirectory = top.getChildFile ("cwd");

    // With no fonts folder above the program, the answer is a path in the working directory,
    // although nothing exists there.
    EXPECT_EQ (ApplicationFont::findBundledFontFile (executable, workingDirectory),
               workingDirectory.getChildFile ("NotoSansCJKjp-Regular.otf"));
    top.getChildFile ("fonts").createDirectory();
    const auto bundled = top.getChildFile ("fonts").getChildFile ("NotoSansCJKjp-Regular.otf");
    // The font file is still missing here: the fonts folder alone settles the answer, two levels
    // above the program's own folder.
    EXPECT_EQ (ApplicationFont::findBundledFontFile (executable, workingDirectory), bundled) << "searched upward";

    const auto systemFace = top.getChildFile ("system.ttc");
    systemFace.create();
    // The bundled file does not exist yet, so the candidates are tried in order and the missing
    // one is passed over.
    EXPECT_EQ (ApplicationFont::findFontFile (executable, workingDirectory, { top.getChildFile ("missing.ttc"), systemFace }), systemFace);
    bundled.create();
    EXPECT_EQ (ApplicationFont::findFontFile (executable, workingDirectory, { systemFace }), bundled);
    // TemporaryFile deletes without recursing, which would fail on a folder that has contents.
    top.deleteRecursively();
}

TEST (ApplicationFont, InstallsACachedTypefaceOrKeepsTheFrameworkFont)
{
    juce::LookAndFeel_V4 laf;
    const juce::TemporaryFile garbage;
    garbage.getFile().replaceWithText ("not a font");
    EXPECT_FALSE (ApplicationFont::install (garbage.getFile(), laf));
    EXPECT_FALSE (ApplicationFont::install (juce::File ("/nonexistent/font.otf"), laf));

    const juce::File dejaVu ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (! dejaVu.existsAsFile())
        GTEST_SKIP() << "no system font to load";
    ASSERT_TRUE (ApplicationFont::install (dejaVu, laf));
    EXPECT_NE (dynamic_cast<TypefaceCache*> (laf.getTypefaceForFont (juce::Font (16.0f)).get()), nullptr);
}

TEST (ApplicationFont, IsReadInTheBackgroundAndInstalledOnlyWhileTheLookAndFeelLives)
{
    const juce::File dejaVu ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (! dejaVu.existsAsFile())
        GTEST_SKIP() << "no system font to load";
    struct Case
    {
        const char* what;
        juce::File file;
        bool lookAndFeelLives, installed;
    };
    for (const auto& c : { Case { "a font", dejaVu, true, true }, Case { "no file", juce::File ("/nonexistent/font.otf"), true, false },
                           Case { "the look and feel went first", dejaVu, false, false } })
    {
        SCOPED_TRACE (c.what);
        auto laf = std::make_unique<juce::LookAndFeel_V4>();
        // Empty until the callback runs, so "not answered yet" stays distinct from an answer of
        // false.
        std::optional<bool> result;
        ApplicationFont::installInBackground (c.file, *laf, [&] (bool installed) { result = installed; });
        EXPECT_FALSE (result.has_value()) << "the call does not wait for the file";
        // Destroyed before the message loop runs: the font is readable, yet the callback must
        // still come, with false.
        if (! c.lookAndFeelLives)
            laf.reset();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return result.has_value(); }));
        EXPECT_EQ (*result, c.installed);
        if (c.installed)
        {
            EXPECT_NE (dynamic_cast<TypefaceCache*> (laf->getTypefaceForFont (juce::Font (16.0f)).get()), nullptr);
        }
    }
}
