/*
 * Draws a group placement's label and turns a click on it into a change of the edited group. Each
 * click compares the tag's reference with the editor model's current one, so the tag keeps no
 * state about which group is open.
 */
#include "ui/trackeditor/GroupTag.h"

#include "appmodel/ApplicationModel.h"
#include "model/NoteGroup.h"
#include "model/Track.h"
#include "ui/toolkit/UnaliasingContext.h"

GroupTag::GroupTag (NoteGroupReference* ref, BlickBasedEditorModel* model) : reference (ref), editorModel (model)
{
    setRepaintsOnMouseActivity (true);
}

juce::String GroupTag::getText() const
{
    if (reference->isMain)
    {
        const auto* track = dynamic_cast<const Track*> (reference->getParent());
        return track != nullptr ? track->name : juce::String();
    }
    const auto* group = reference->getTarget();
    // The underscore is the placeholder for the name, so a translation must keep it. A group
    // called Verse reads "Group Verse" untranslated.
    return juce::translate ("Group _").replace ("_", group != nullptr ? group->getName() : juce::String());
}

int GroupTag::getPreferredWidth() const
{
    // The 28 pixels cover the icon and margins in paint: text 60 wide gives a tag of 88, where the
    // text area starts at 16 and is 68 wide.
    return juce::Font (15.0f).getStringWidth (getText()) + 28;
}

juce::ApplicationCommandManager* GroupTag::commandManager() const
{
    auto* application = dynamic_cast<ApplicationModel*> (editorModel->getRoot());
    return application != nullptr ? application->getCommandManager() : nullptr;
}

void GroupTag::mouseDown (const juce::MouseEvent&)
{
    // The order matters: a tag that isn't current enters its group, so the later branches deal
    // only with the current one. Index 0 is the main group.
    if (reference != editorModel->getCurrentReference())
        editorModel->switchToGroup (reference->getIndexInParent(), false);
    else if (reference->isMain)
        editorModel->getGroupSwitchingMenu (commandManager()).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    else
        editorModel->switchToGroup (0, false);
}

void GroupTag::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    const auto bounds = context.getSnappedLocalBounds();
    g.setColour (findColour (0x0FF04A01));
    g.fillRoundedRectangle (bounds, 2.0f);
    if (isMouseOver (true))
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRoundedRectangle (bounds, 2.0f);
    }

    g.setColour (findColour (0x0FF04A02));
    g.setFont (15.0f);
    const auto w = getWidth(), h = getHeight();
    // The clamps keep sizes from going negative in a narrow tag: at width 10, m and s are both 2
    // and the text gets no width.
    const auto m = std::max (w - 8, 0);
    const auto s = std::min (m, 12);
    const auto bx = 5.0f, by = 5.0f;
    const auto bw = (float) std::max (s - 2, 0), bh = (float) std::max (h - 8, 0);
    const auto cx = bx + bw / 2.0f;

    // An arrow pointing up out of a corner: the way out of or into a group.
    juce::Path head;
    head.startNewSubPath (cx - 3.0f, by + 4.0f);
    head.lineTo (cx, by);
    head.lineTo (cx + 3.0f, by + 4.0f);
    g.strokePath (head, juce::PathStrokeType (1.0f));
    const auto corner = by + 0.75f * bh;
    g.drawLine (cx, by, cx, corner, 1.0f);
    g.drawLine (cx, corner, bx + bw, corner, 1.0f);

    g.drawText (getText(), juce::Rectangle<int> (s + 4, 0, m - s, h), juce::Justification (36), false);
}
