// The label of one group placement in the piano roll, and the way in and out of groups: a click
// on another placement's tag enters its group, a click on the edited group's tag leaves it, and
// a click on the main tag while the main group is edited offers the track's groups.
// Message thread only.
#pragma once

#include "appmodel/BlickBasedEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GroupTag : public juce::Component
{
public:
    GroupTag (NoteGroupReference* reference, BlickBasedEditorModel* editorModel);

    juce::String getText() const;
    int getPreferredWidth() const;
    NoteGroupReference* getReference() const noexcept { return reference; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::ApplicationCommandManager* commandManager() const;

    NoteGroupReference* reference;
    BlickBasedEditorModel* editorModel;
};
