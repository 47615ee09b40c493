// The voice panel's vocal-mode controls, rebuilt for the voice's modes, and the curve indicators
// of its expression sliders: an icon where the group draws a curve, the curve's value at the
// playhead as a reference mark.
#include "ui/panels/VoicePanel.h"

#include "appmodel/ApplicationModel.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "render/runtimes/DatabaseModel.h"
#include "ui/toolkit/UIResourceManager.h"

namespace
{
// Ties a slider, found by its label through getSlider, to the kind of group parameter whose curve
// it shows.
struct CurvePair
{
    const char* slider;
    ParameterType::Kind kind;
};

// forEachCurveSlider walks this table, so a label here must be one that getSlider knows.
const CurvePair curvePairs[] = {
    { "Loudness", ParameterType::loudness }, { "Tension", ParameterType::tension },     { "Breathiness", ParameterType::breathiness },
    { "Gender", ParameterType::gender },     { "Tone Shift", ParameterType::toneShift },
};

// A missing curve and a curve without points count alike as no curve. Callers rely on the null
// test before they read a value from the curve.
bool hasPoints (const Automation* curve) { return curve != nullptr && ! curve->getPoints().empty(); }
} // namespace

// Rebuilds the section if needed, then refills the box and sliders from the effective voice, so
// inherited values show too. Sliders are reused between voices with equally many modes, which is
// why labels and callbacks are set again on each refresh.
void VoicePanel::updateVocalModeControls()
{
    auto* reference = getReference();
    const auto voice = reference != nullptr ? reference->getEffectiveVoice() : VoiceInfo();
    const auto model = findVoiceModel();
    const auto names = model != nullptr ? model->getVocalModes() : juce::StringArray();

    stack.selectSection ("Vocal Mode");
    if (names.isEmpty() || names.size() != vocalModeSliders.size())
    {
        // The layout lets go of its rows while the sliders still exist; the OwnedArray deletes
        // each slider it removes.
        stack.clearCurrentSection (false);
        // Removing from the end keeps the remaining indices valid.
        for (int i = vocalModeSliders.size(); --i >= 0;)
            vocalModeSliders.remove (i);
        vocalModePresetLabel = stack.addLabelRow ("Preset", false);
        stack.addRow (24, false, -1, 0);
        stack.addComponent (&vocalModePresetBox, true, 1.0);
        for (int i = 0; i < names.size(); ++i)
        {
            auto* slider = vocalModeSliders.add (new LabelValueSlider ({}, "%", "%3.0f", {}, {}, 0.0, 150.0, 5.0, 0.0));
            // Mode names come from the voice and are shown as they are, as in the preset box.
            slider->setTranslateTexts (false);
            stack.addRow (32, false, -1, 0);
            stack.addComponent (slider, true, 1.0);
        }
    }

    // Filling the box stays silent; a notification would reach comboBoxChanged and be taken for a
    // user's choice, adding an undo step.
    vocalModePresetBox.clear (juce::dontSendNotification);
    vocalModePresetBox.setEnabled (! names.isEmpty());
    vocalModePresetBox.addItem (juce::translate ("(default)"), 1);
    if (names.isEmpty())
        return;
    for (int i = 0; i < names.size(); ++i)
    {
        // Id 1 is taken by the default entry, so mode i gets i + 2, and chooseVocalModePreset
        // subtracts 2 again. Three modes use ids 2 to 4, which leaves 5 for the extra entry below.
        vocalModePresetBox.addItem (names[i], i + 2);
        if (names[i] == voice.vocalModePreset)
            vocalModePresetBox.setSelectedId (i + 2, juce::dontSendNotification);
    }
    // Clearing the box left no selection, so an id below 2 means that no mode matched the stored
    // preset.
    if (vocalModePresetBox.getSelectedId() < 2)
    {
        if (voice.vocalModePreset.isEmpty())
            vocalModePresetBox.setSelectedId (1, juce::dontSendNotification);
        else
        {
            // A stored preset that names none of this voice's modes, "Customized" among them.
            const auto extraId = names.size() + 2;
            vocalModePresetBox.addItem (juce::translate (voice.vocalModePreset), extraId);
            // The entry can be displayed but not picked, since it stands for no mode that could be
            // applied.
            vocalModePresetBox.setItemEnabled (extraId, false);
            vocalModePresetBox.setSelectedId (extraId, juce::dontSendNotification);
        }
    }

    for (int i = 0; i < names.size(); ++i)
    {
        auto* slider = vocalModeSliders[i];
        const auto found = voice.vocalModeParams.find (names[i]);
        // A mode without a stored weight shows 0.
        slider->setValue (found != voice.vocalModeParams.end() ? (double) found->second : 0.0, false);
        slider->setLabel (names[i]);
        // Replaced on every refresh, so a slider always writes the mode its label shows.
        slider->onValueChange = [this, name = names[i]] (double value, bool emptyText, bool final) {
            // Moving one slider also ends inheritance and marks the preset as customized, which
            // the next refresh shows as the disabled extra entry.
            handleVoiceSliderChange (value, emptyText, final, [name] (VoiceInfo& v, double weight) {
                v.vocalModeParams[name] = (float) weight;
                v.vocalModeInherited = false;
                v.vocalModePreset = "Customized";
            });
        };
    }
}

namespace
{
// Calls show (slider, curve) for every slider that has a curve of the group, the vocal-mode
// sliders only while they match the voice's modes.
template <typename Show>
void forEachCurveSlider (VoicePanel& panel, const NoteGroup& group, const DatabaseModel* model, Show&& show)
{
    for (const auto& pair : curvePairs)
        show (panel.getSlider (pair.slider), group.getParameter (ParameterType { pair.kind, {} }));
    const auto names = model != nullptr ? model->getVocalModes() : juce::StringArray();
    const auto& sliders = panel.getVocalModeSliders();
    // The sliders may still belong to the previous voice until updateVocalModeControls has run;
    // pairing by index would then run past the end or hit the wrong mode.
    if (names.isEmpty() || names.size() != sliders.size())
        return;
    for (int i = 0; i < names.size(); ++i)
        show (*sliders[i], group.getVocalMode (names[i]));
}
} // namespace

void VoicePanel::updateCurveIcons()
{
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr)
        return;
    const auto model = findVoiceModel();
    forEachCurveSlider (*this, *group, model.get(), [] (LabelValueSlider& slider, const Automation* curve) {
        // Sliders without a curve are visited too, and the null drawable takes away an icon left
        // from an earlier state.
        slider.setIcon (hasPoints (curve) ? UIResourceManager::getInstance()->getDrawable (UIResourceManager::curveDrawing) : nullptr);
    });
}

void VoicePanel::updatePlayheadMarkers()
{
    auto* reference = getReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    auto* project = reference != nullptr ? reference->getProject() : nullptr;
    if (group == nullptr || project == nullptr || applicationModel == nullptr)
        return;
    const auto seconds = applicationModel->getPlaybackModel().getPlayhead();
    // Turns the playhead from seconds into a project position, then into one counted from the
    // group's start: project blick 1000 with an offset of 400 reads the curve at 600.
    const auto blick = project->getTimeAxis().getBlickFromSeconds (seconds) - reference->blickOffset;
    const auto voice = reference->getEffectiveVoice();
    const auto model = findVoiceModel();
    forEachCurveSlider (*this, *group, model.get(), [&] (LabelValueSlider& slider, const Automation* curve) {
        // Switched on every slider visited, so the mark disappears once a curve has lost its
        // points; the value is read only when there are points.
        slider.setShowReferenceValue (hasPoints (curve));
        if (hasPoints (curve))
            slider.setReferenceValue (curve->getEffectiveValueAt (voice, blick));
    });
}
