/*
 * Holds the theme's colour scheme and puts it to use. A scheme starts with built-in colours, can
 * be read from and written to a property set, and is copied into the theme, which then builds its
 * colour table from it. applyAsDefault comes after that, since it looks up the window colour in
 * the theme.
 */
#include "ui/toolkit/ApplicationTheme.h"

#include "ui/toolkit/ThemeColourIds.h"

namespace
{
// Position is the link to ColourScheme::Index, so both lists must keep the same order. There are
// ten keys for eleven colours: accentFill is neither saved nor loaded.
constexpr const char* schemeKeys[] = { "windowBackground", "widgetBackground", "menuBackground", "outline",
                                       "defaultText", "defaultFill", "highlightedText", "highlightedFill",
                                       "menuText", "resizeHintFill" };
} // namespace

ApplicationTheme::ColourScheme::ColourScheme()
    : colours { juce::Colour (0xFF373737), juce::Colour (0xFF3C3C3C), juce::Colour (0xFF3C3C3C),
                juce::Colour (0xFF2D2D2D), juce::Colour (0xFF979797), juce::Colour (0xFF464747),
                juce::Colour (0xFF404040), juce::Colour (0xFF868787), juce::Colour (0xFFD9D9D9),
                juce::Colour (0x8042A2C8), juce::Colour (0xFF7DB235) }
{
}

juce::Colour ApplicationTheme::ColourScheme::getColour (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) numColours) ? colours[(size_t) index] : juce::Colour();
}

void ApplicationTheme::ColourScheme::setColour (int index, juce::Colour colour) noexcept
{
    if (juce::isPositiveAndBelow (index, (int) numColours))
        colours[(size_t) index] = colour;
}

void ApplicationTheme::ColourScheme::writeTo (juce::PropertySet& properties) const
{
    for (int i = 0; i < (int) std::size (schemeKeys); ++i)
        properties.setValue (schemeKeys[i], colours[(size_t) i].toString());
}

void ApplicationTheme::ColourScheme::readFrom (const juce::PropertySet& properties)
{
    for (int i = 0; i < (int) std::size (schemeKeys); ++i)
        if (properties.containsKey (schemeKeys[i]))
            colours[(size_t) i] = juce::Colour::fromString (properties.getValue (schemeKeys[i]));
}

ApplicationTheme::ApplicationTheme() : ApplicationTheme (ColourScheme()) {}

ApplicationTheme::ApplicationTheme (const ColourScheme& initialScheme) : scheme (initialScheme)
{
    installColourTable();
}

ApplicationTheme::~ApplicationTheme() = default;

void ApplicationTheme::setScheme (const ColourScheme& newScheme)
{
    // The table holds copies of the colours, so it has to be built again after the scheme is
    // replaced.
    scheme = newScheme;
    installColourTable();
}

void ApplicationTheme::applyAsDefault()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (this);
    auto& desktop = juce::Desktop::getInstance();
    // Covers only the windows on the desktop now. Each gets its own copy of the colour, which a
    // later setScheme leaves as it is until this runs again.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
            window->setBackgroundColour (findColour (ThemeColourIds::windowBackground));
}
