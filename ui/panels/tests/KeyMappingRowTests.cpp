// One row of the shortcut list on a window of its own: its key buttons, the capture window
// driven by synthesized keys and clicks, and what the mapping set holds afterwards.
#include "tools/testing/MessageLoop.h"
#include "tools/testing/XErrors.h"
#include "ui/arrangement/tests/ModalDialogDriving.h"
#include "ui/panels/settings/KeyMappingListComponent.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <gtest/gtest.h>

namespace
{
using Row = KeyMappingListComponent::CommandRowItem;
constexpr juce::CommandID first = 1, second = 2;

struct TwoCommands : juce::ApplicationCommandTarget
{
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ first, second }); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo (id == first ? "First" : "Second", {}, "Edit", 0);
    }
    bool perform (const InvocationInfo&) override { return true; }
};

struct KeyMappingRow : ::testing::Test
{
    void SetUp() override
    {
        ql::testing::tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        commands.registerAllCommandsForTarget (&target);
        window.setBounds (0, 0, 400, 48);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    void TearDown() override
    {
        arrangement_test::dismissModalDialogs();
        row.reset();
        window.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    Row& makeRow (juce::CommandID command)
    {
        row = std::make_unique<Row> (commands, command);
        window.addAndMakeVisible (*row);
        row->setBounds (window.getLocalBounds());
        return *row;
    }
    void clickInRow (juce::Component& button)
    {
        arrangement_test::PeerMouse mouse (window);
        mouse.click (window.getLocalPoint (&button, button.getLocalBounds().getCentre()));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    }
    // Opens the row's window for the key at index (or for adding one), types the key and answers.
    void edit (Row& r, int index, const juce::KeyPress& key, const juce::String& answer)
    {
        clickInRow (index < 0 ? static_cast<juce::Component&> (r.getAddButton()) : *r.getKeyButton (index));
        if (key.isValid())
            juce::Component::getCurrentlyModalComponent()->getPeer()->handleKeyPress (key);
        arrangement_test::clickInModalDialog (answer);
    }
    juce::Array<juce::KeyPress> keysOf (juce::CommandID command) { return commands.getKeyMappings()->getKeyPressesAssignedToCommand (command); }

    ApplicationTheme theme;
    TwoCommands target;
    juce::ApplicationCommandManager commands;
    juce::Component window;
    std::unique_ptr<Row> row;
};

const juce::KeyPress keyA ('a', juce::ModifierKeys::ctrlModifier, 0), keyB ('b', juce::ModifierKeys::ctrlModifier, 0),
    keyC ('c', juce::ModifierKeys::ctrlModifier, 0);
} // namespace

TEST_F (KeyMappingRow, ChangesMoveTheKeyToTheEndWithoutDuplicatesOrConflictChecks)
{
    auto& mappings = *commands.getKeyMappings();
    mappings.addKeyPress (first, keyA);
    mappings.addKeyPress (first, keyB);
    mappings.addKeyPress (second, keyC);
    auto& r = makeRow (first);
    ASSERT_EQ (r.getNumKeyButtons(), 2);

    // The changed key goes to the end of the row.
    edit (r, 0, juce::KeyPress (juce::KeyPress::returnKey), "OK");
    EXPECT_EQ (keysOf (first), (juce::Array<juce::KeyPress> { keyB, juce::KeyPress (juce::KeyPress::returnKey) }));
    EXPECT_EQ (r.getKeyButton (1)->getButtonText(), juce::KeyPress (juce::KeyPress::returnKey).getTextDescription());

    // Changed to a key the command holds: it stays once and the edited key is gone.
    edit (r, 1, keyB, "OK");
    EXPECT_EQ (keysOf (first), juce::Array<juce::KeyPress> { keyB });

    // Another command's key is taken without a question: both hold it.
    edit (r, -1, keyC, "OK");
    EXPECT_EQ (keysOf (first), (juce::Array<juce::KeyPress> { keyB, keyC }));
    EXPECT_EQ (keysOf (second), juce::Array<juce::KeyPress> { keyC });

    // Removing leaves a row with the add button only.
    edit (r, 1, {}, "Remove Shortcut");
    edit (r, 0, {}, "Remove Shortcut");
    EXPECT_TRUE (keysOf (first).isEmpty());
    EXPECT_EQ (r.getNumKeyButtons(), 0);
}

TEST_F (KeyMappingRow, ManyKeysStayOnOneLineAndPushTheAddButtonRight)
{
    for (int i = 0; i < 8; ++i)
        commands.getKeyMappings()->addKeyPress (first, juce::KeyPress ('a' + i, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0));
    auto& r = makeRow (first);
    ASSERT_EQ (r.getNumKeyButtons(), 8);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (r.getKeyButton (i)->getY(), 27);
        EXPECT_EQ (r.getKeyButton (i)->getHeight(), 18);
        if (i > 0)
        {
            EXPECT_EQ (r.getKeyButton (i)->getX(), r.getKeyButton (i - 1)->getRight() + 4);
        }
    }
    EXPECT_GT (r.getKeyButton (7)->getRight(), r.getWidth()) << "more keys than the row is wide";
    EXPECT_EQ (r.getAddButton().getX(), r.getKeyButton (7)->getRight());
    EXPECT_EQ (r.getAddButton().getWidth(), 18);
}
