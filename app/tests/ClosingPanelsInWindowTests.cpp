// Panels the user closes in the real window: the arrangement and the parameter panels by the
// close button of their title bars, the side panels by the launch bar, each reopened where the
// studio can reopen it and closed again. After every step the test clicks and types into every
// area of the window, runs the panel commands and resizes the window; under AddressSanitizer a
// view that outlived its model, or anything reaching what was let go, ends the run.
#include "app/tests/StudioWindowFixture.h"

#include "appmodel/ApplicationUIModel.h"
#include "appmodel/panels/SidePanelItemType.h"
#include "ui/trackeditor/ParameterPanel.h"

namespace
{
using namespace window_test;

class ClosingPanels : public StudioWindow
{
protected:
    void SetUp() override
    {
        StudioWindow::SetUp();
        // A studio the user lived in: notes in the group, one of them selected.
        auto* reference = track().getGroupReference (0);
        ASSERT_NE (reference, nullptr);
        fillGroupTo (*reference->getTarget(), 16, 0);
        editorModel().getSelection().selectNote (reference->getTarget()->getNote (2));
        settle();
    }

    // Every place a user reaches: a click in each area, then keys there, the panel commands by
    // their keys, a smaller and a larger window.
    void workEveryArea()
    {
        std::vector<juce::Component::SafePointer<juce::Component>> areas { &pianoRoll(), &editor().getRuler(), &editor().getTitleBar() };
        if (auto* view = main().getArrangementView())
            for (juce::Component* c : { (juce::Component*) &view->getLanes(), (juce::Component*) &view->getHeaders(), (juce::Component*) &view->getRuler() })
                areas.emplace_back (c);
        for (int i = 0; i < editor().getNumPanels (ResizableItemModel::ModeBRAttached); ++i)
            areas.emplace_back (&editor().getPanel (ResizableItemModel::ModeBRAttached, i)->getLane());
        for (const auto& list : main().getSidePanels())
            for (const auto& panel : list)
                if (dynamic_cast<SidePanelFrame*> (panel.get()) != nullptr)
                    areas.emplace_back (panel.get());

        for (auto& area : areas)
        {
            if (area == nullptr || ! area->isShowing())
                continue;
            // A side panel's header: a click there neither drags nor presses a control.
            const auto at = dynamic_cast<SidePanelFrame*> (area.getComponent()) != nullptr
                                ? juce::Point<int> (area->getWidth() / 2, SidePanelFrame::headerHeight / 2)
                                : juce::Point<int> (area->getWidth() - 5, area->getHeight() / 2);
            clickAt (inWindow (*area, at));
            for (const auto& key : { juce::KeyPress ('k'), juce::KeyPress (juce::KeyPress::leftKey), juce::KeyPress (juce::KeyPress::tabKey),
                                     juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0) })
                pressKey (key);
            arrangement_test::dismissModalDialogs();
        }
        press (C::viewNotePropertiesPanel);
        press (C::viewNotePropertiesPanel);
        invoke (C::viewVoicePanel);
        invoke (C::viewVoicePanel);
        const auto bounds = window->getBounds();
        window->setSize (bounds.getWidth() - 200, bounds.getHeight() - 100);
        settle();
        window->setBounds (bounds);
        settle();
    }

    // Closes the panel by its title bar's close button, as the user does.
    void closeByTitleBar (ResizableItemTitle& title)
    {
        ASSERT_TRUE (title.getCloseButton().isShowing());
        click (title.getCloseButton());
    }
};

TEST_F (ClosingPanels, EveryClosedPanelLeavesAWindowThatAnswersEverywhere)
{
    workEveryArea();

    // The arrangement closed by its ✕: its view goes with its model and the editor fills the window.
    closeByTitleBar (arrangement().getTitleBar());
    EXPECT_EQ (main().getArrangementView(), nullptr);
    EXPECT_EQ (model->getArrangementViewModel(), nullptr);
    EXPECT_EQ (main().getMainArea(), std::vector<juce::Component*> { &editor() });
    EXPECT_EQ (editor().getY(), 0);
    screenshot (main(), "arrangement-closed");
    workEveryArea();
    // The editing commands that span both views still reach the track editor's selection.
    auto& notes = *track().getGroupReference (0)->getTarget();
    editorModel().getSelection().clearAll (false);
    editorModel().getSelection().selectNote (notes.getNote (2));
    click (editor().getTitleBar());
    press (C::modifyOctaveUp);
    EXPECT_EQ (notes.getNote (2)->pitch, 72);

    // Parameter panels closed by their ✕, one added again from the editor's title menu, closed again.
    while (editor().getNumPanels (ResizableItemModel::ModeBRAttached) > 0)
    {
        closeByTitleBar (editor().getPanel (ResizableItemModel::ModeBRAttached, 0)->getTitleBar());
        workEveryArea();
    }
    for (int round = 0; round < 2; ++round)
    {
        editorModel().handleTitleMenuResult (BlickBasedEditorModel::addParameterPanelItemId);
        settle();
        ASSERT_EQ (editor().getNumPanels (ResizableItemModel::ModeBRAttached), 1);
        workEveryArea();
        closeByTitleBar (editor().getPanel (ResizableItemModel::ModeBRAttached, 0)->getTitleBar());
        workEveryArea();
    }

    // Every side panel opened from the launch bar, worked, closed, reopened and closed again.
    auto* bar = main().getLaunchBar();
    ASSERT_NE (bar, nullptr);
    for (int button = 0; button < bar->getNumButtons(); ++button)
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (button);
            click (*bar->getButton (button));
            EXPECT_TRUE (bar->getButton (button)->getToggleState());
            workEveryArea();
            click (*bar->getButton (button));
            EXPECT_FALSE (bar->getButton (button)->getToggleState());
            workEveryArea();
        }
}
} // namespace
