/*
 * Builds, lays out and runs a modal question inside a parent component. The constructor does the
 * setup in one pass: it measures the translated text, derives the height from it, places the popup
 * and enters the modal state. A click stores and logs the choice, then ends the modal state with a
 * code that the modal callback turns back into a bool for the caller. Until a drag sets
 * movedByUser, a resize of the parent recentres the popup.
 */
#include "app/TelemetryPopup.h"

#include "appmodel/resources/EmbeddedResources.h"
#include "appmodel/ApplicationSettings.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
// Looked up through findColour, so the look and feel in use has to define them.
enum TelemetryColourIds : int
{
    background = 0x0FF31002,
    hairline = 0x0FF31003,
    title = 0x0FF31004,
    iconColour = 0x0FF31005
};
} // namespace

// Each paragraph is a translation key of its own: changing a literal here detaches it from its
// existing translations.
juce::String TelemetryPopup::getExplanation()
{
    return TRANS ("Quillora Studio collects telemetry data used to help Halvenor improve the software, for example, to fix crashes and to decide what features to be added.")
           + "\n\n"
           + TRANS ("Data sent to Halvenor include the system status, the frequency and pattern of using the software's features, the incidents of crashes.")
           + "\n\n"
           + TRANS ("Quillora Studio does not collect any personal data or project data. The data is anonymous and does not include any information that can be used to identify the user.");
}

TelemetryPopup::TelemetryPopup (juce::Component& parent, std::function<void (bool)> onResult)
    : DetachablePanel (false), resultCallback (std::move (onResult))
{
    // Attached before the findColour calls below, because a component without a look and feel of
    // its own uses its parent's.
    parent.addAndMakeVisible (this);
    for (auto* child : std::initializer_list<juce::Component*> { &text, &acceptButton, &declineButton })
        addAndMakeVisible (child);
    acceptButton.addListener (this);
    declineButton.addListener (this);

    const auto explanation = getExplanation();
    juce::AttributedString attributed;
    attributed.append (explanation, text.getFont());
    juce::TextLayout layout;
    // textWidth is popupWidth less the two 16-pixel margins in resized(), 432 - 32 = 400, so the
    // text is measured at the width the label gets. Change these values together.
    layout.createLayout (attributed, (float) textWidth);
    const auto textHeight = (int) layout.getHeight();

    text.setText (explanation, juce::dontSendNotification);
    acceptButton.setButtonText (TRANS ("Accept and help make Quillora Studio better"));
    declineButton.setButtonText (TRANS ("Decline"));
    declineButton.setColour (juce::TextButton::buttonColourId, findColour (background));

    // Data that doesn't parse as XML leaves icon null, which paint() checks for.
    if (auto svg = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (EmbeddedResources::telemetry_svgData),
                                                           EmbeddedResources::telemetry_svgSize)))
        if ((icon = juce::Drawable::createFromSVG (*svg)))
            icon->replaceColour (juce::Colours::black, findColour (iconColour));

    const auto height = 160 + textHeight;
    setSize (popupWidth, height);
    // Centred in the parent's own coordinates, where the popup lives.
    detach ((parent.getWidth() - popupWidth) / 2, (parent.getHeight() - height) / 2, height, false);

    // The popup may be gone by the time the modal state ends, and the safe pointer is null then.
    // Otherwise the popup has already left its parent when resultCallback runs.
    juce::Component::SafePointer<TelemetryPopup> self (this);
    enterModalState (true, juce::ModalCallbackFunction::create ([self] (int result) {
                         if (self == nullptr)
                             return;
                         if (auto* owner = self->getParentComponent())
                             owner->removeChildComponent (self);
                         if (self->resultCallback)
                             self->resultCallback (result == 0);
                     }),
                     false);
}

void TelemetryPopup::parentSizeChanged()
{
    auto* parent = getParentComponent();
    if (movedByUser || parent == nullptr)
    {
        DetachablePanel::parentSizeChanged();
        return;
    }
    // A parent smaller than the popup pins it to the top left: at a width of 400, (400 - 432) / 2
    // gives -16, which becomes 0.
    setTopLeftPosition (juce::jmax (0, (parent->getWidth() - getWidth()) / 2), juce::jmax (0, (parent->getHeight() - getHeight()) / 2));
}

void TelemetryPopup::buttonClicked (juce::Button* button)
{
    if (button != &acceptButton && button != &declineButton)
        return;
    const auto accepted = button == &acceptButton;
    // Stored first: a decline must be in force before anything could report it.
    ApplicationSettings::getInstance().setTelemetryConsent (accepted);
    SessionAnalytics::getInstance().logSetTelemetryConsent (accepted);
    // Zero stands for acceptance, and the modal callback relies on it with result == 0.
    exitModalState (accepted ? 0 : 1);
}

void TelemetryPopup::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    g.setColour (findColour (background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
    g.setColour (findColour (hairline));
    g.fillRect (context.horizontalLine (true, 0.0f, 50.0f, (float) getWidth()));
    g.setColour (findColour (title));
    if (icon != nullptr)
        icon->drawWithin (g, { 20.0f, 19.0f, 15.0f, 14.0f }, juce::RectanglePlacement::centred, 1.0f);
    drawApplicationText (g, TRANS ("Telemetry Consent"), { 42, 0, getWidth() - 42, 33 }, 17, 0.4f);
}

void TelemetryPopup::resized()
{
    DetachablePanel::resized();
    const auto w = getWidth(), h = getHeight();
    // The 121 is the top offset of 49 plus the 72 reserved for the buttons, so the label ends
    // where the accept button begins.
    text.setBounds (16, 49, juce::jmax (0, w - 32), juce::jmax (0, h - 121));
    acceptButton.setBounds (16, h - 72, juce::jmax (0, w - 32), 24);
    declineButton.setBounds (16, h - 40, juce::jmax (0, w - 32), 24);
}
