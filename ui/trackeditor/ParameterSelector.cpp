/*
 * Keeps the offered parameters in three parallel lists (type, name, enabled flag) under one index,
 * with selectedIndex pointing into them. updateItems fills the lists from a group reference and
 * the voice lookup, and has to run before setParameter or a menu choice takes effect. A click
 * builds a menu from the lists and shows it asynchronously; its callback turns the result back
 * into an index and passes it to select, which tells the listener. Callers of select compare with
 * the current parameter first, so choosing the same one again sends nothing.
 */
#include "ui/trackeditor/ParameterSelector.h"

#include "model/NoteGroup.h"

ParameterSelector::ParameterSelector() : juce::Button ("ParameterSelector")
{
}

void ParameterSelector::setPrefix (const juce::String& text, int width)
{
    prefix = text;
    prefixWidth = width;
    repaint();
}

void ParameterSelector::setTextLayout (int boxHeight, int height)
{
    textBoxHeight = boxHeight;
    fontHeight = height;
    repaint();
}

juce::String ParameterSelector::displayName (int index) const
{
    if (index < 0 || index >= (int) items.size())
        return {};
    // Vocal mode names come from the voice or the group and appear as stored, without translation.
    return items[(size_t) index].index == ParameterType::vocalMode ? names[(size_t) index] : juce::translate (names[(size_t) index]);
}

// The width follows the current choice and font, so it goes stale after a new selection, setPrefix
// or setTextLayout.
int ParameterSelector::getIdealWidth() const
{
    return juce::Font ((float) fontHeight).getStringWidth (displayName (selectedIndex)) + prefixWidth;
}

int ParameterSelector::findItem (const ParameterType& type) const
{
    const auto it = std::find (items.begin(), items.end(), type);
    return it == items.end() ? -1 : (int) (it - items.begin());
}

// The reference must not be null and has to stay alive while the selector uses it, because the
// pointer is kept for makeMenu.
void ParameterSelector::updateItems (NoteGroupReference* ref, bool notify)
{
    // Read before the lists are cleared, since getParameter looks it up in items.
    const auto previous = getParameter();
    items.clear();
    enabledFlags.clear();
    names.clear();
    reference = ref;
    const auto add = [this] (ParameterType type, juce::String name, bool enabled) {
        items.push_back (std::move (type));
        names.push_back (std::move (name));
        enabledFlags.push_back (enabled ? 1 : 0);
    };

    // No lookup, or a voice it can't find, counts as not AI and without modes: toneShift and Rap
    // Intonation stay listed but disabled.
    const auto voice = voiceLookup != nullptr ? voiceLookup (reference->getEffectiveDatabase()) : std::nullopt;
    const auto isAI = voice.has_value() && voice->isAI;
    const auto& table = ParameterTypeInfo::getTable();
    for (int k = 0; k < ParameterType::numBaseKinds; ++k)
        add ({ k, {} }, table[(size_t) k].displayName, k != ParameterType::toneShift || isAI);
    add ({ ParameterType::rapIntonation, {} }, "Rap Intonation", isAI);
    if (voice.has_value())
        for (const auto& mode : voice->vocalModes)
            add ({ ParameterType::vocalMode, mode }, mode, true);
    // Runs after the voice's modes so that findItem filters out those already offered. A leftover
    // mode stays enabled, which keeps its curve reachable.
    if (const auto* group = reference->getTarget())
        for (int i = 0; i < group->getNumVocalModes(); ++i)
        {
            const auto& type = group->getVocalModeAt (i)->getType();
            if (findItem (type) < 0)
                add (type, type.name + " " + juce::translate ("(inactive)"), true);
        }
    // The previous choice stays when it is still offered.
    selectedIndex = std::max (findItem (previous), 0);
    // Sent once the lists are complete, and just when the old choice vanished and item 0 took its
    // place.
    if (notify && findItem (previous) < 0 && listener != nullptr)
        listener->parameterSelected (this, getParameter());
    repaint();
}

void ParameterSelector::select (int index, bool notify)
{
    selectedIndex = std::max (index, 0);
    repaint();
    if (notify && listener != nullptr)
        listener->parameterSelected (this, getParameter());
}

void ParameterSelector::setParameter (const ParameterType& type, bool notify)
{
    if (reference == nullptr || type == getParameter())
        return;
    // A type that is not listed gives -1 from findItem, which select turns into item 0.
    select (findItem (type), notify);
}

ParameterType ParameterSelector::getParameter() const
{
    // An empty list yields a default ParameterType.
    const auto index = (size_t) std::max (selectedIndex, 0);
    return index < items.size() ? items[index] : ParameterType {};
}

bool ParameterSelector::isParameterEnabled (const ParameterType& type) const
{
    const auto index = findItem (type);
    return index >= 0 && enabledFlags[(size_t) index] != 0;
}

juce::Rectangle<int> ParameterSelector::getTextArea() const
{
    // Screen coordinates, because clicked hands this area to the menu as its target; the menu
    // lines up with the value, not the prefix.
    const auto screen = getScreenBounds();
    const auto cut = std::min ((int) prefixWidth, screen.getWidth());
    return screen.withTrimmedLeft (cut);
}

juce::PopupMenu ParameterSelector::makeMenu() const
{
    juce::PopupMenu menu;
    const auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    // updateItems puts the vocal modes last, so this index also ends the base section; without
    // modes it equals the item count.
    const auto firstVocalMode = (int) (std::find_if (items.begin(), items.end(), [] (const ParameterType& t) { return t.index == ParameterType::vocalMode; })
                                       - items.begin());
    const auto hasVocalModes = firstVocalMode < (int) items.size();
    const auto addItem = [&] (int i) {
        juce::PopupMenu::Item item (displayName (i));
        // Menu result 0 means dismissed, so item 0 gets ID 1.
        item.itemID = i + 1;
        item.isEnabled = enabledFlags[(size_t) i] != 0;
        item.isTicked = i == selectedIndex;
        // Curves that hold points stand out.
        if (const auto* curve = group != nullptr ? group->getParameter (items[(size_t) i]) : nullptr; curve != nullptr && ! curve->getPoints().empty())
            item.colour = juce::Colour (0xFF9FC257);
        menu.addItem (item);
    };

    if (hasVocalModes)
        menu.addSectionHeader (juce::translate ("Base Parameters"));
    for (int i = 0; i < firstVocalMode; ++i)
        addItem (i);
    menu.addSeparator();
    if (hasVocalModes)
    {
        menu.addSectionHeader (juce::translate ("Vocal Mode"));
        for (int i = 0; i < (int) items.size(); ++i)
            if (items[(size_t) i].index == ParameterType::vocalMode)
                addItem (i);
    }
    return menu;
}

std::function<void (int)> ParameterSelector::makeMenuCallback()
{
    return [safe = juce::Component::SafePointer<ParameterSelector> (this)] (int result) {
        // The menu is asynchronous: by now the selector may be gone or its list shorter.
        if (safe == nullptr || result <= 0 || result > (int) safe->items.size() || safe->reference == nullptr)
            return;
        const auto chosen = safe->items[(size_t) result - 1];
        if (chosen != safe->getParameter())
            safe->select (safe->findItem (chosen), true);
    };
}

void ParameterSelector::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    statusMessageFunction();
}

void ParameterSelector::clicked()
{
    makeMenu().showMenuAsync (juce::PopupMenu::Options()
                                  .withTargetScreenArea (getTextArea())
                                  .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards),
                              makeMenuCallback());
}

void ParameterSelector::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto box = getLocalBounds();
    if (textBoxHeight > 0)
        box = box.withHeight (textBoxHeight);
    g.setFont ((float) fontHeight);
    g.setColour (findColour (0xFF110001));
    // removeFromLeft also shrinks box, so the value starts where the prefix ends. Drawn before the
    // highlight colour is set, the prefix keeps the normal one.
    if (prefixWidth > 0)
        g.drawText (prefix, box.removeFromLeft (std::min ((int) prefixWidth, box.getWidth())), juce::Justification::bottomLeft, false);
    if (highlighted)
        g.setColour (findColour (0xFF110002));
    const auto text = selectedIndex == -1 ? juce::String ("N/A") : displayName (selectedIndex);
    g.drawText (text, box, juce::Justification::bottomLeft, true);
}
