/*
 * Tests the editor's view models by what they hold, save and post. The fixtures parent a model to
 * a TopLevelObject while an EventLog listens: its inspect callback reads an event's fields, and
 * count tallies events by type. The state tests take a ValueTree from saveState, edit it where
 * needed and feed it to restoreState on a new model. The last two tests destroy a listener while
 * its model or a queued event still exists, or a model while its listener does, and check what
 * still arrives.
 */
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/LibraryListContainerModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/PianoRollModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"

#include "tools/testing/MessageLoop.h"

#include "ViewModelTestSupport.h"

#include <gtest/gtest.h>

namespace view_model_tests
{
// A piano roll under a bare top-level owner. The constructor body runs once all members exist, so
// setParent gets a finished owner.
struct PianoRollModelTests : ::testing::Test
{
    PianoRollModelTests() { model.setParent (&owner); }

    // Members are destroyed in reverse order: the log goes first, then the model, and the owner
    // outlives both. Keep the owner declared first.
    TopLevelObject owner;
    PianoRollModel model;
    EventLog log;
};

struct ParameterPanelModelTests : ::testing::Test
{
    ParameterPanelModelTests() { panel.setParent (&owner); }

    // Declared before the panel so that it outlives its child.
    TopLevelObject owner;
    ParameterPanelModel panel;
    EventLog log;
};

using StudioViewModels = ql::testing::ApplicationModelFixture;
} // namespace view_model_tests

using namespace view_model_tests;

TEST_F (PianoRollModelTests, DefaultsAndSavedKeys)
{
    EXPECT_TRUE (model.showMelodyOutline && model.showBasePitchCurve && model.showRenderedPitchCurve && model.showWaveform
                 && model.showRetakes && model.retakeTargetPitch);
    EXPECT_FALSE (model.showPhonemes || model.modeDirectPitchEditing || model.modeFreehand || model.linkEditingAndPitchModes);

    // Moved off its default of true, so the missing key below cannot be explained by an unchanged
    // value.
    model.retakeTargetPitch = false;
    const auto saved = model.saveState();
    EXPECT_EQ (saved.getType().toString(), "PianoRoll");
    // Ten flags are checked above; nine properties fit all of them but retakeTargetPitch. A new
    // saved flag has to raise this number.
    EXPECT_EQ (saved.getNumProperties(), 9);
    EXPECT_FALSE (saved.hasProperty ("retakeTargetPitch"));
    EXPECT_EQ ((bool) saved["showWaveform"], true);
    EXPECT_EQ ((bool) saved["showPhonemes"], false);
}

TEST_F (PianoRollModelTests, RestoreKeepsMissingKeysAndAlwaysPostsOnePlainChange)
{
    std::vector<std::pair<bool, bool>> posted;
    // Other event types are skipped, so posted holds one pair for each EventChanged, in order of
    // arrival.
    log.inspect = [&] (const juce::Message& m)
    {
        if (auto* e = dynamic_cast<const PianoRollModel::EventChanged*> (&m))
            posted.emplace_back (e->retakesChanged, e->pitchEditingModeChanged);
    };

    juce::ValueTree onlyPhonemes ("PianoRoll");
    onlyPhonemes.setProperty ("showPhonemes", true, nullptr);
    // The default is true, so a restore that reset missing keys to their defaults would be caught
    // here.
    model.showWaveform = false;
    model.restoreState (onlyPhonemes);
    EXPECT_TRUE (model.showPhonemes);
    EXPECT_FALSE (model.showWaveform); // not in the tree: kept
    EXPECT_TRUE (model.showMelodyOutline);

    // Neither the tree's type name nor its lack of properties matters: nothing is restored, yet a
    // change event is still posted.
    model.restoreState (juce::ValueTree ("Anything"));
    // One pair for each of the two restores. No message loop has run, so restoreState has to
    // deliver its event before it returns. Both flags stay false even though the first restore
    // changed showPhonemes.
    EXPECT_EQ (posted, (std::vector<std::pair<bool, bool>> { { false, false }, { false, false } }));

    PianoRollModel copy;
    // The model now differs from the defaults in showPhonemes and showWaveform, so equal XML shows
    // that real values made the trip. The copy has no parent, so restoring must work without one.
    copy.restoreState (model.saveState());
    EXPECT_EQ (copy.saveState().toXmlString(), model.saveState().toXmlString());
}

TEST_F (PianoRollModelTests, LinkedModesMoveTogether)
{
    struct Case
    {
        const char* name;
        bool linked;
        bool direct; // switch direct pitch editing on (else the freehand tool)
        bool expectDirect, expectFreehand, expectModeFlag;
    };
    // The event's flag follows the setter that was called, not the modes that moved. In the last
    // case setFreehand also switches direct pitch editing on, yet pitchEditingModeChanged is
    // false.
    const Case cases[] = {
        { "direct pitch editing alone", false, true, true, false, true },
        { "freehand alone", false, false, false, true, false },
        { "direct pitch editing takes freehand along", true, true, true, true, true },
        { "freehand takes direct pitch editing along", true, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new roll for each case, so both modes start switched off.
        PianoRollModel roll;
        roll.setParent (&owner);
        roll.linkEditingAndPitchModes = c.linked;
        std::vector<bool> modeFlags;
        log.inspect = [&] (const juce::Message& m)
        {
            if (auto* e = dynamic_cast<const PianoRollModel::EventChanged*> (&m))
                modeFlags.push_back (e->pitchEditingModeChanged);
        };
        if (c.direct)
            roll.setDirectPitchEditing (true);
        else
            roll.setFreehand (true);
        EXPECT_EQ (roll.modeDirectPitchEditing, c.expectDirect);
        EXPECT_EQ (roll.modeFreehand, c.expectFreehand);
        // Comparing the whole vector also checks the number of events: one setter call posts one
        // change, even when linking moves two modes.
        EXPECT_EQ (modeFlags, std::vector<bool> { c.expectModeFlag });
    }
}

TEST_F (ParameterPanelModelTests, DefaultsAndIdentity)
{
    EXPECT_EQ (panel.getAttachmentMode(), ResizableItemModel::ModeBRAttached);
    EXPECT_EQ (ParameterPanelModel::keyOfType (panel.getEditType()), "pitchDelta");
    EXPECT_EQ (ParameterPanelModel::keyOfType (panel.getViewType()), "loudness");
    EXPECT_EQ (panel.magnification, 1);
    EXPECT_EQ (panel.editingMode, ParameterPanelModel::modeMultiEdit);
    EXPECT_EQ (panel.getTitle(), "Parameters");
    EXPECT_EQ (panel.saveState().getType().toString(), "ParameterPanel");
    EXPECT_EQ (panel.getTitleBarHeight(), 26);
    EXPECT_TRUE (panel.isHighlightedWhenCollapsed());
}

TEST_F (ParameterPanelModelTests, TypeKeysRoundTrip)
{
    struct Case
    {
        juce::String key;
        int index;
        juce::String name;
        juce::String savedAs;
    };
    // A key starting with vocalMode_ carries the mode's name after the underscore, so
    // vocalMode_Soft gives the name Soft. Without a name the key is saved as vocalMode_, so the
    // text of vocalMode does not survive, but its type does. Keys that match nothing become
    // pitchDelta.
    const Case cases[] = {
        { "tension", ParameterType::tension, {}, "tension" },
        { "vocalMode_Soft", ParameterType::vocalMode, "Soft", "vocalMode_Soft" },
        { "vocalMode", ParameterType::vocalMode, {}, "vocalMode_" },
        { "vocalMode_", ParameterType::vocalMode, {}, "vocalMode_" },
        { "Tension", ParameterType::pitchDelta, {}, "pitchDelta" }, // keys are case-sensitive
        { "", ParameterType::pitchDelta, {}, "pitchDelta" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto type = ParameterPanelModel::typeOfKey (c.key);
        EXPECT_EQ (type.index, c.index);
        EXPECT_EQ (type.name, c.name);
        EXPECT_EQ (ParameterPanelModel::keyOfType (type), c.savedAs);
    }
    // An index that has no key is saved as pitchDelta, matching how unknown keys are read.
    EXPECT_EQ (ParameterPanelModel::keyOfType ({ 42, {} }), "pitchDelta");
}

TEST_F (ParameterPanelModelTests, RestorePostsOnlyWhatChanged)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> edit;
        int typeEvents, magnificationEvents, modeEvents;
    };
    // Events are counted against a new panel's values: pitchDelta to edit, loudness to view,
    // magnification 1 and modeMultiEdit. The key nonsense falls back to pitchDelta, which is
    // already set, so nothing is posted. A missing editing mode becomes modeLine, which differs
    // from modeMultiEdit and posts one event, while a missing magnification leaves the 1 alone.
    const Case cases[] = {
        { "a saved panel restores into a new one silently", [] (juce::ValueTree&) {}, 0, 0, 0 },
        { "an unknown edit type on Pitch Deviation", [] (auto& t) { t.setProperty ("editType", "nonsense", nullptr); }, 0, 0, 0 },
        { "a vocal mode to view", [] (auto& t) { t.setProperty ("viewType", "vocalMode_Soft", nullptr); }, 1, 0, 0 },
        { "no editing mode means the line tool", [] (auto& t) { t.removeProperty ("editingMode", nullptr); }, 0, 0, 1 },
        { "no magnification keeps it", [] (auto& t) { t.removeProperty ("magnification", nullptr); }, 0, 0, 0 },
        { "magnification 4", [] (auto& t) { t.setProperty ("magnification", 4, nullptr); }, 0, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Saved again for each case, because the edit changes the tree in place and would
        // otherwise carry over into the next one.
        auto saved = panel.saveState();
        c.edit (saved);
        ParameterPanelModel restored;
        restored.setParent (&owner);
        // Cleared after setParent and just before the restore, so that only events from
        // restoreState are counted.
        log.events.clear();
        restored.restoreState (saved);
        EXPECT_EQ (log.count<ParameterPanelModel::EventEditViewTypeChanged>(), c.typeEvents);
        EXPECT_EQ (log.count<ParameterPanelModel::EventMagnificationChanged>(), c.magnificationEvents);
        EXPECT_EQ (log.count<ParameterPanelModel::EventEditingModeChanged>(), c.modeEvents);
    }
}

TEST_F (ParameterPanelModelTests, OutOfRangeLayoutValuesFallBackToDefaults)
{
    panel.magnification = 2;
    auto saved = panel.saveState();
    saved.setProperty ("contentLength", -500, nullptr);
    saved.setProperty ("magnification", 0, nullptr);
    saved.setProperty ("editType", "noSuchParameter", nullptr);
    saved.setProperty ("editingMode", "ModeEraser", nullptr);

    ParameterPanelModel restored;
    restored.restoreState (saved);
    // The saved -500 is raised to the smallest length the panel allows, which is 76 in the
    // PanelStacks test below.
    EXPECT_EQ (restored.getContentLength(), restored.getMinimumContentLength());
    EXPECT_EQ (restored.magnification, 1);
    EXPECT_EQ (restored.editParameterType, ParameterType::pitchDelta);
    // An unknown mode becomes modeLine, as a missing one does, and not the modeMultiEdit that a
    // new panel starts with.
    EXPECT_EQ (restored.editingMode, ParameterPanelModel::modeLine);

    // Negative values are refused just as zero is, so a restored magnification does not drop below
    // 1.
    saved.setProperty ("magnification", -4, nullptr);
    restored.restoreState (saved);
    EXPECT_EQ (restored.magnification, 1);
}

TEST (PanelStacks, FixedProperties)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<ResizableItemModel> stack;
        int titleBarHeight, minimumContentLength;
        bool closable;
        juce::String typeName;
    };
    // A title bar height of 0 goes with the two containers, 26 with the two panels. The library
    // list has an empty type name, unlike the other three.
    Case cases[] = {
        { "window layout", std::make_unique<ApplicationModel::UIModel> (nullptr), 0, 300, true, "UIModel" },
        { "library list", std::make_unique<LibraryListContainerModel>(), 0, 120, false, "" },
        { "track editor", std::make_unique<BlickBasedEditorModel>(), 26, 300, false, "BlickBasedEditor" },
        { "parameter panel", std::make_unique<ParameterPanelModel>(), 26, 76, true, "ParameterPanel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.stack->getTitleBarHeight(), c.titleBarHeight);
        EXPECT_EQ (c.stack->getMinimumContentLength(), c.minimumContentLength);
        EXPECT_EQ (c.stack->isClosable(), c.closable);
        EXPECT_EQ (c.stack->getTypeName(), c.typeName);
    }
}

// A piano roll view that hears its model's events for as long as it lives.
struct EventCountingView : TopLevelMessageListener
{
    explicit EventCountingView (int& counter) : TopLevelMessageListener (0), received (counter) {}
    void handleMessage (ObjectPath, const juce::Message& m) override
    {
        received += dynamic_cast<const PianoRollModel::EventChanged*> (&m) != nullptr ? 1 : 0;
    }
    // Refers to a counter in the test, so the count can still be read once the view is destroyed.
    int& received;
};

TEST (ModelEvents, QueuedEventsNeverReachAViewThatIsGone)
{
    TopLevelObject owner;
    PianoRollModel model;
    model.setParent (&owner);
    int goneViewEvents = 0, liveViewEvents = 0;
    auto gone = std::make_unique<EventCountingView> (goneViewEvents);
    EventCountingView live (liveViewEvents);

    // Queued for the message thread while both views exist; one view closes before delivery.
    model.sendEvent (std::make_unique<PianoRollModel::EventChanged> (false, false), true);
    gone.reset();
    // The live view's event proves that the queue was delivered. Without it, a count of 0 for the
    // closed view could just mean that nothing had been sent yet, hence the ASSERT.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return liveViewEvents == 1; }));
    EXPECT_EQ (goneViewEvents, 0);
}

TEST_F (StudioViewModels, AViewThatIsGoneNeverHearsTheModelAgain)
{
    struct View : ApplicationModel::Listener
    {
        explicit View (int& counter) : received (counter) {}
        void modelEventReceived (const ObjectPath&, const juce::Message&) override { ++received; }
        int& received;
    };
    int goneViewEvents = 0, liveViewEvents = 0;
    auto gone = std::make_unique<View> (goneViewEvents);
    View live (liveViewEvents);
    // Added ahead of the live view, so the model has to get past the closed listener's place to
    // reach the live one.
    model->addListener (gone.get());
    model->addListener (&live);

    gone.reset(); // closed without removing itself
    model->postStatusBarMessage ("Saved.", false);
    EXPECT_EQ (goneViewEvents, 0);
    // Only shows that the message went out. The exact count is left open, since one status message
    // may lead to more than one event.
    EXPECT_GT (liveViewEvents, 0);

    // A view that outlives its model leaves nothing behind either.
    auto lasting = std::make_unique<View> (liveViewEvents);
    model->addListener (lasting.get());
    // The fixture's own listener has to be removed while the model still exists.
    model->removeListener (&forwarded);
    model.reset();
    // Destroyed after the model, so the listener's destructor must not reach back into it. The
    // same holds for live, which lasts until the test returns.
    lasting.reset();
}
