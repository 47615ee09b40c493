// XML parsing for files from outside: the framework's parser, kept away from what a hostile
// document could abuse in it: entity declarations, which it expands recursively and may resolve
// to other files; nesting deep enough to exhaust the stack of its recursive descent; and
// processing instructions inside elements, on which it can loop forever.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace SafeXml
{
// The document element, or null when the text is no well-formed XML or is refused.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
// As parse, but an attribute that cannot be read (a name that is no XML name, such as one holding
// '&' or '<', or a value with a broken reference) is left out instead of failing the document;
// the names left out are added to `dropped`.
std::unique_ptr<juce::XmlElement> parseDroppingBrokenAttributes (const juce::String& text, juce::StringArray& dropped);
} // namespace SafeXml
