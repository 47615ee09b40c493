/*
 * Draws and places the framed panel and wraps JUCE's modal state for it. The constructor prepares
 * the icon, joins the parent and centres itself; enterModal later turns the modal result into a
 * success flag. Mouse presses and drags are handed to the dragging support of DetachablePanel.
 */
#include "ui/packages/InstallerPanel.h"

#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
// An open box with a downward arrow into it, drawn black so that the theme colour replaces it.
constexpr const char* installPictogram = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">
<path fill="#000000" d="M14 2h4v13h5l-7 8-7-8h5z"/>
<path fill="#000000" d="M2 18h6l3 4h10l3-4h6v12H2zm3 3v6h22v-6h-1.5l-3 4H9.5l-3-4z"/>
</svg>)";

constexpr int headerIconColour = 0x0FF31005;
constexpr int panelBackground = 0x0FF31002;
constexpr int headerLine = 0x0FF31003;
constexpr int titleColour = 0x0FF31004;
} // namespace

InstallerPanel::InstallerPanel (juce::Component& parent, int width, int height) : DetachablePanel (false)
{
    if (const auto svg = juce::XmlDocument::parse (installPictogram))
        icon = juce::Drawable::createFromSVG (*svg);
    // The icon is coloured once, here, whereas paint looks up its other colours each time.
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, findColour (headerIconColour));
    parent.addAndMakeVisible (this);
    setSize (width, height);
    // A 320 x 180 panel in a 1000 x 700 parent lands at (340, 260).
    detach ((parent.getWidth() - width) / 2, (parent.getHeight() - height) / 2, height, false);
}

InstallerPanel::~InstallerPanel() = default;

void InstallerPanel::enterModal (std::function<void (bool)> whenDismissed)
{
    // The callback can outlive the panel. If the panel is gone, whenDismissed is not called at
    // all; otherwise it runs last, when the panel has already left its parent.
    juce::Component::SafePointer<InstallerPanel> self (this);
    enterModalState (true, juce::ModalCallbackFunction::create ([self, whenDismissed] (int result) {
                         if (self == nullptr)
                             return;
                         if (auto* parent = self->getParentComponent())
                             parent->removeChildComponent (self.getComponent());
                         whenDismissed (result == 0);
                     }),
                     false);
}

void InstallerPanel::mouseDown (const juce::MouseEvent&)
{
    beginDrag();
}

void InstallerPanel::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e);
}

void InstallerPanel::paint (juce::Graphics& g)
{
    const UnaliasingContext context (*this);
    g.setColour (findColour (panelBackground));
    g.fillRoundedRectangle (context.getSnappedLocalBounds(), 2.0f);
    g.setColour (findColour (headerLine));
    g.fillRect (context.horizontalLine (true, 0.0f, 50.0f, (float) getWidth()));
    g.setColour (findColour (titleColour));
    if (icon != nullptr)
        icon->drawWithin (g, { 20.0f, 19.0f, 15.0f, 14.0f }, juce::RectanglePlacement::centred, 1.0f);
    // The title starts 7 pixels right of the icon's box, which ends at x 35. The clamp keeps the
    // width from going negative on a panel narrower than 42 pixels.
    drawApplicationText (g, getTitle(), { 42, 0, std::max (0, getWidth() - 42), 33 }, 17, 0.4f);
}
