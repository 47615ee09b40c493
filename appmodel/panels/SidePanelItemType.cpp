/*
 * Keeps the list of panel kinds sorted by key and turns embedded SVG artwork into drawings.
 */
#include "appmodel/panels/SidePanelItemType.h"

#include "appmodel/resources/EmbeddedResources.h"

namespace
{
SidePanelItemType::Registry& registry()
{
    // Built on the first call, so a descriptor that registers itself during static initialisation
    // finds the list ready whatever the order of the source files.
    static SidePanelItemType::Registry types;
    return types;
}
} // namespace

void SidePanelItemType::registerType (SidePanelItemType* type) { insertSorted (registry(), type); }

const SidePanelItemType::Registry& SidePanelItemType::getRegisteredTypes() { return registry(); }

void SidePanelItemType::insertSorted (Registry& types, SidePanelItemType* type)
{
    const auto key = type->getOrder();
    int start = 0, end = types.size();
    while (start < end)
    {
        // Equality is tested at the lower bound only. With keys 1, 5 and a new 5, the middle moves
        // start to 1, the keys match there, and the new entry goes in at 2.
        if (key == types[start]->getOrder())
        {
            start += 1;
            break;
        }
        const auto middle = (start + end) / 2;
        if (middle == start)
        {
            start += key >= types[start]->getOrder() ? 1 : 0;
            break;
        }
        if (key >= types[middle]->getOrder())
            start = middle;
        else
            end = middle;
    }
    types.insert (start, type);
}

std::unique_ptr<juce::Drawable> SidePanelItemType::createIconFromResource (const char* resourceName)
{
    int size = 0;
    const auto* data = EmbeddedResources::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return nullptr;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}
