/*
 * Checks which parameters the selector lists, how its menu is built and when a choice reaches the
 * listener. The fixture gives the main group a vocal mode and connects a recording listener.
 * updateItems() then rebuilds the list from the group reference and from what the voice lookup
 * says, and the menu is made from the result. The callback for the menu is separate from the
 * selector and may be called after it is gone.
 */
#include "model/NoteGroup.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/trackeditor/ParameterSelector.h"
#include "ui/trackeditor/tests/TrackEditorTestSupport.h"

using namespace trackeditor_test;

namespace
{
// Keeps the reported types in order, so a test can tell a missing or repeated call from a wrong
// choice.
struct Chosen : ParameterSelector::Listener
{
    void parameterSelected (ParameterSelector*, const ParameterType& type) override { types.push_back (type); }
    std::vector<ParameterType> types;
};

struct Selector : EditedTrack
{
    void SetUp() override
    {
        EditedTrack::SetUp();
        // The group has this mode whether or not a voice offers it, which is how it can show up as
        // inactive.
        group().addVocalMode (std::make_unique<Automation> (ParameterType { ParameterType::vocalMode, "husky" }, &group()), -1, false);
        selector->setListener (&chosen);
        selector->setSize (160, 24);
    }

    juce::StringArray itemNames()
    {
        juce::StringArray result;
        for (int i = 0; i < selector->getNumItems(); ++i)
            result.add (selector->getItemName (i));
        return result;
    }

    std::unique_ptr<ParameterSelector> selector = std::make_unique<ParameterSelector>();
    Chosen chosen;
};

TEST_F (Selector, ItemsFollowTheVoice)
{
    selector->updateItems (&reference(), false);
    EXPECT_EQ (itemNames().joinIntoString ("|"), "Pitch Deviation|Vibrato Envelope|Loudness|Tension|Breathiness|Voicing|Gender|Tone Shift|Rap Intonation|husky (inactive)");
    EXPECT_FALSE (selector->isParameterEnabled ({ ParameterType::toneShift, {} })) << "no voice found: not an AI voice";
    EXPECT_FALSE (selector->isParameterEnabled ({ ParameterType::rapIntonation, {} }));

    // With this answer the two AI kinds become available. "soft" comes from the voice alone, while
    // "husky" is known to both voice and group, so it is listed once and loses its inactive mark.
    selector->setVoiceLookup ([] (const DBInfo&) { return ParameterSelector::VoiceCapabilities { true, { "soft", "husky" } }; });
    selector->setParameter ({ ParameterType::loudness, {} }, false);
    selector->updateItems (&reference(), true);
    EXPECT_EQ (itemNames().joinIntoString ("|"), "Pitch Deviation|Vibrato Envelope|Loudness|Tension|Breathiness|Voicing|Gender|Tone Shift|Rap Intonation|soft|husky");
    EXPECT_TRUE (selector->isParameterEnabled ({ ParameterType::toneShift, {} }));
    EXPECT_EQ (selector->getParameter(), (ParameterType { ParameterType::loudness, {} })) << "the choice survives the rebuild";
    // Neither setting the parameter with false nor rebuilding the items counts as a choice by the
    // user.
    EXPECT_TRUE (chosen.types.empty());

    group().getParameter (loudness)->addPoint (0, 3.0f, false);
    const auto menu = selector->makeMenu();
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        // Headers and separators are entries of the menu but not items of the selector, so they
        // are marked to tell them apart in the joined text.
        entries.add (item.isSectionHeader ? "[" + item.text + "]" : item.isSeparator ? "--" : item.text);
        if (item.text == "Loudness")
        {
            EXPECT_EQ (item.colour, juce::Colour (0xFF9FC257)) << "a curve with points stands out";
        }
    }
    EXPECT_EQ (entries.joinIntoString ("|"), "[Base Parameters]|Pitch Deviation|Vibrato Envelope|Loudness|Tension|Breathiness|Voicing|Gender|Tone Shift|Rap Intonation|--|[Vocal Mode]|soft|husky");
}

TEST_F (Selector, MenuChoicesReachTheListenerOnlyWhenTheyChangeSomethingAndTheSelectorLives)
{
    selector->updateItems (&reference(), false);
    auto choose = selector->makeMenuCallback();
    // A JUCE menu reports 0 when it is dismissed, so item numbers start at 1 and 3 stands for
    // Loudness, the third item.
    choose (0);
    choose (1); // Pitch Deviation is selected already
    EXPECT_TRUE (chosen.types.empty());
    choose (3);
    ASSERT_EQ (chosen.types.size(), 1u);
    EXPECT_EQ (chosen.types[0], (ParameterType { ParameterType::loudness, {} }));
    toolkit_test::saveScreenshot (toolkit_test::paint (*selector), "parameter-selector");

    selector.reset(); // the panel went while its menu was open
    // The callback must notice that its selector was destroyed: 4 would be a new choice, yet
    // nothing may reach the listener.
    choose (4);
    EXPECT_EQ (chosen.types.size(), 1u);
}
} // namespace
