// Looking up children of foreign XML scores by tag name, with or without regard to case, and
// reading their values the lenient way the score formats expect.
#pragma once

#include <juce_core/juce_core.h>

namespace XmlElements
{
enum class Case
{
    exact,
    ignored
};

bool hasName (const juce::XmlElement& element, juce::StringRef name, Case nameCase);
// The first child with the name, or null.
const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef name, Case nameCase);

// The element's whole text content as a number; see ImportSupport::parseInt32.
int32_t intValue (const juce::XmlElement& element);
double doubleValue (const juce::XmlElement& element);

// Visits the element children in document order.
template <typename Visit>
void forEachChild (const juce::XmlElement& parent, Visit&& visit)
{
    for (const auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        visit (*child);
}
} // namespace XmlElements
