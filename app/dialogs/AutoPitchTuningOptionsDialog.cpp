/*
 * Asks for pitch tuning options in a modal dialog and hands them to a callback. The controls start
 * from the stored editor settings; OK reads them back, writes them to those settings and then
 * calls onAccept, while any other result changes nothing. Sliders work in percent, whereas
 * settings and options hold fractions.
 */
#include "app/dialogs/AutoPitchTuningOptionsDialog.h"

#include "app/dialogs/ModalDialogs.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/AutoPitchTuningLaunch.h"
#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/LabelValueSlider.h"

#include <vector>

namespace
{
// The start value is clamped, so a stored number outside the range still gives a valid slider. The
// inner jmax keeps the limits in order for jlimit when maximum is below minimum. The returned
// pointer lets the caller read the value later.
std::shared_ptr<LabelValueSlider> addSlider (CustomModalDialog& dialog, const juce::String& label, const juce::String& left,
                                             const juce::String& right, double minimum, double maximum, double value)
{
    auto slider = std::make_shared<LabelValueSlider> (label, juce::String(), "%2.0f", left, right, minimum, maximum, 1.0,
                                                      juce::jlimit (minimum, juce::jmax (minimum, maximum), value));
    dialog.addLabelValueSlider (slider);
    return slider;
}
} // namespace

// Hashes the text instead of parsing it, so any text is a usable seed and digits don't give their
// own number: "0" becomes 48, and "12" becomes 49 * 101 + 50 = 4999. Empty text gives 0. Long text
// wraps in unsigned arithmetic, and the low 32 bits are kept, so the result can be negative.
int32_t Dialogs::seedFromText (const juce::String& text)
{
    uint64_t accumulator = 0;
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        accumulator = accumulator * 101u + (uint64_t) c.getAndAdvance();
    return (int32_t) (uint32_t) accumulator;
}

void Dialogs::autoPitchTuningDialog (std::function<void (AutoPitchOptions)> onAccept, const juce::Array<AutoPitchStyleField>& styles)
{
    auto editor = ApplicationSettings::getInstance().getEditorSection();
    auto dialog = std::make_unique<CustomModalDialog> ("Auto Pitch Tuning", juce::String(), CustomModalDialog::PitchIcon);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // A stored 1.0, also the default, shows as 100.
    auto expressiveness = addSlider (*dialog, "Expressiveness", {}, {}, 0.0, 150.0, AutoPitchTuningLaunch::storedNumber (editor, "autoPitchTuningImprovisation", 1.0) * 100.0);
    std::vector<std::shared_ptr<LabelValueSlider>> styleSliders;
    if (! styles.isEmpty())
        dialog->addTextBlock ("Singing style");
    for (const auto& style : styles)
        styleSliders.push_back (addSlider (*dialog, style.name, "Weak", "Strong", style.minimum * 100.0, style.maximum * 100.0,
                                           AutoPitchTuningLaunch::storedNumber (editor, AutoPitchTuningLaunch::styleKey (style.name), 0.0) * 100.0));

    auto seed = dialog->addTextEditor ("Random Seed");
    seed->setSize (seed->getWidth(), 25);
    seed->setJustification (juce::Justification::centredTop);
    seed->setText (editor.getProperty ("autoPitchTuningRandomSeed", "0").toString(), false);
    auto correction = dialog->addToggleButton();
    correction->setButtonText ("Enable Pitch Correction");
    correction->setToggleState ((bool) editor.getProperty ("autoPitchTuningEnableCorrection", false), juce::dontSendNotification);

    // This function returns before the answer comes, so the callback holds its own copy of styles
    // and shares the sliders.
    showModalDialogAsync (dialog.release(), [expressiveness, styleSliders, styles, seed, correction, onAccept = std::move (onAccept)] (int result) {
        if (result != 1)
            return;
        auto settings = ApplicationSettings::getInstance().getEditorSection();
        AutoPitchOptions options;
        options.expressiveness = expressiveness->getValue() / 100.0;
        options.randomSeed = seedFromText (seed->getText());
        options.enableCorrection = correction->getToggleState();
        options.phonemeLanguages = false;
        options.improviseAttackRelease = true;
        settings.setProperty ("autoPitchTuningImprovisation", options.expressiveness, nullptr);
        // The text itself is stored, since the hashed seed can't be turned back into what was
        // typed.
        settings.setProperty ("autoPitchTuningRandomSeed", seed->getText(), nullptr);
        settings.setProperty ("autoPitchTuningEnableCorrection", options.enableCorrection, nullptr);
        // styleSliders was filled in the order of styles, so one index serves both.
        for (size_t i = 0; i < styleSliders.size(); ++i)
        {
            const auto weight = styleSliders[i]->getValue() / 100.0;
            options.styleValues.set (styles[(int) i].name, weight);
            settings.setProperty (AutoPitchTuningLaunch::styleKey (styles[(int) i].name), weight, nullptr);
        }
        // Called last, when the settings already hold the new values.
        onAccept (options);
    });
}
