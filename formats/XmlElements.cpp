/*
 * Small lookups shared by XML importers: they match tag names with or without regard to case and
 * read an element's text as a number.
 */
#include "formats/XmlElements.h"

#include "formats/ImportSupport.h"
#include "formats/NumberText.h"

namespace XmlElements
{
bool hasName (const juce::XmlElement& element, juce::StringRef name, Case nameCase)
{
    return nameCase == Case::exact ? element.getTagName() == name : element.getTagName().equalsIgnoreCase (name);
}

// Looks at direct children only and returns the first match, which still belongs to the parent's
// tree.
const juce::XmlElement* findChild (const juce::XmlElement& parent, juce::StringRef name, Case nameCase)
{
    for (const auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasName (*child, name, nameCase))
            return child;
    return nullptr;
}

int32_t intValue (const juce::XmlElement& element)
{
    return ImportSupport::parseInt32 (element.getAllSubText());
}

double doubleValue (const juce::XmlElement& element)
{
    return NumberText::toDouble (element.getAllSubText());
}
} // namespace XmlElements
