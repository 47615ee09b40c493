// The installer shows the part of a package's notes written for the interface language.
#include "ui/packages/VoiceInstallerPanel.h"

#include <gtest/gtest.h>

namespace
{
TEST (PackageNotes, TheSectionOfTheInterfaceLanguageIsShown)
{
    const juce::String twoLanguages = "!language en-us\nHello\n!language ja-jp\nKonnichiwa";
    const juce::String leadingLines = "Plain\n!language ja-jp\nKonnichiwa";
    struct Case
    {
        juce::String notes, language, shown;
    };
    // A language without a section of its own gets the text at the top: the first section, or the
    // plain lines ahead of the first header. A section that is present but empty stays empty:
    // en-us shows nothing there, not the Japanese text. Headers may end in CRLF.
    const Case cases[] = {
        { twoLanguages, "en-us", "Hello" },
        { twoLanguages, "ja-jp", "Konnichiwa" },
        { twoLanguages, "zh-cn", "Hello" },
        { leadingLines, "zh-cn", "Plain" },
        { "!language en-us\r\n!language ja-jp", "en-us", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notes + " / " + c.language);
        EXPECT_EQ (VoiceInstallerPanel::selectNotes (c.notes, c.language), c.shown);
    }
}
} // namespace
