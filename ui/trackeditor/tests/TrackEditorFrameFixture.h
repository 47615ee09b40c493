// The track editor frame of a real application model on screen, every model event forwarded
// to it as the window forwards them: shared by the frame's tests and the end-to-end test.
#pragma once

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ParameterPanelModel.h"
#include "ui/arrangement/tests/ArrangementAppFixture.h"
#include "ui/trackeditor/BlickBasedEditor.h"

namespace trackeditor_test
{
using Invocation = juce::ApplicationCommandTarget::InvocationInfo;

// The track editor of a real application model, 1000 x 600 on screen, every model event
// forwarded to it as the window forwards them. Unless a test builds its own, the first track
// holds four quarter notes and a "verse" group placed at quarter 8.
class TrackEditorFrame : public arrangement_test::ArrangementAppFixture
{
protected:
    static constexpr int width = 1000, height = 600;
    static constexpr int64_t quarter = arrangement_test::quarter;

    void SetUp() override
    {
        ArrangementAppFixture::SetUp();
        buildProject();
        model->getUndoManager().clearUndoHistory();
        // The frame alone fills the test window: its length is not shared out with the
        // arrangement's, as the window layout would.
        editorModel().setContentLength (height - editorModel().getTitleBarHeight(), false);
        open();
    }
    virtual void buildProject()
    {
        for (int i = 0; i < 4; ++i)
            group().addNote (arrangement_test::makeNote (i * quarter, quarter, 60 + i), -1, false);
        auto* verse = project().getNoteGroup (project().addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false));
        verse->addNote (arrangement_test::makeNote (0, quarter, 67), -1, false);
        auto reference = std::make_unique<NoteGroupReference> (verse, &track());
        reference->blickOffset = 8 * quarter;
        track().addGroupReference (std::move (reference), 0, false);
    }
    void TearDown() override
    {
        forward = nullptr;
        editor.reset();
        ArrangementAppFixture::TearDown();
    }
    void open()
    {
        forward = nullptr;
        editor = std::make_unique<BlickBasedEditor> (&editorModel());
        forward = [this] (const ObjectPath& path, const juce::Message& event) { editor->handleModelEvent (path, event); };
        editor->setBounds (0, 0, width, height);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    BlickBasedEditorModel& editorModel() { return *model->getBlickBasedEditorModel(); }
    PianoRollModel& flags() { return editorModel().getPianoRollModel(); }
    TrackInnerSelectionState& selection() { return editorModel().getSelection(); }
    Track& track() { return *project().getTrack (0); }
    NoteGroup& group() { return track().mainGroup; }
    void fire (juce::CommandID id, Invocation::InvocationMethod method = Invocation::direct)
    {
        Invocation info (id);
        info.invocationMethod = method;
        model->getCommandManager()->invoke (info, false);
    }
    void focus (juce::Component& c)
    {
        c.setWantsKeyboardFocus (true);
        c.grabKeyboardFocus();
    }
    ParameterPanelModel& addPanel()
    {
        editorModel().addItem (std::make_unique<ParameterPanelModel>());
        const auto last = editorModel().getNumItems (ResizableItemModel::ModeBRAttached) - 1;
        return *dynamic_cast<ParameterPanelModel*> (editorModel().getItem (ResizableItemModel::ModeBRAttached, last));
    }

    std::unique_ptr<BlickBasedEditor> editor;
};
} // namespace trackeditor_test
