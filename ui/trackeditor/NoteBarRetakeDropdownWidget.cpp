/*
 * Shows the active take of one of a note's two lists of takes and applies what the user picks from
 * its menu. setTakeKind chooses the list and keeps a copy of its active take; painting and the
 * menu's tick read that copy, and before the first call nothing is painted and a press opens no
 * menu. A menu choice works on the live list, reached through the bar, so the bar must still have
 * its note. updateBounds also stores the voice database that the analytics call names later.
 */
#include "ui/trackeditor/NoteBarRetakeDropdownWidget.h"

#include "services/analytics/SessionAnalytics.h"

namespace
{
// The clapperboard of every take drop-down, parsed once and kept while any drop-down lives.
std::unique_ptr<juce::Drawable> sharedTakeIcon;
// Counts the living drop-downs: the first parses the icon, the last frees it. Freed this way, the
// drawable does not wait for static destruction, when JUCE may already be shut down.
int liveDropdowns = 0;

// Returns null if the markup cannot be parsed, and paint then leaves the icon out. The fill must
// stay pure black, as paint looks for that colour to replace it.
std::unique_ptr<juce::Drawable> parseTakeIcon()
{
    const auto svg = juce::parseXML ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 18 16\"><path fill=\"#000000\" d=\""
                                     + juce::String (NoteBarRetakeDropdownWidget::takeIconPathData) + "\"/></svg>");
    return svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
}
} // namespace

const char* const NoteBarRetakeDropdownWidget::takeIconPathData
    = "M11.5,4.6L15.9,0c-0.1,0-0.1,0-0.2,0h-3.1L8.2,4.6H11.5z M5.8,4.6L10.3,0H7.1L2.6,4.6H5.8z M17.5,0.9l-3.7,3.7"
      " H18V2.3C18,1.8,17.8,1.3,17.5,0.9z M4.7,0H2.2C1,0,0,1,0,2.3v2.3h0.2L4.7,0z M0,13.7C0,15,1,16,2.2,16h13.5c1.2,0,2.2-1,2.2-2.3v-8"
      " H0V13.7z";

NoteBarRetakeDropdownWidget::NoteBarRetakeDropdownWidget (NoteBar* owner) : bar (owner)
{
    if (liveDropdowns++ == 0)
        sharedTakeIcon = parseTakeIcon();
}

NoteBarRetakeDropdownWidget::~NoteBarRetakeDropdownWidget()
{
    if (--liveDropdowns == 0)
        sharedTakeIcon.reset();
}

RetakeList& NoteBarRetakeDropdownWidget::getList() const
{
    auto* note = bar->getNote();
    return pitchTakes ? note->pitchTakes : note->timbreTakes;
}

// A take with id -1 stands for a list without an active take, so the comparison works in that case
// too. If the copy matches the one shown, there is no repaint.
void NoteBarRetakeDropdownWidget::setTakeKind (bool pitch)
{
    pitchTakes = pitch;
    const auto* active = getList().getActiveTake();
    const auto copy = active != nullptr ? *active : RetakeList::Take (-1);
    if (shownTake != nullptr && *shownTake == copy)
        return;
    shownTake = std::make_unique<RetakeList::Take> (copy);
    repaint();
}

RetakeList::Take NoteBarRetakeDropdownWidget::getShownTake() const
{
    return shownTake != nullptr ? *shownTake : RetakeList::Take (-1);
}

// Hangs directly below the bar with the same height, as wide as the bar but at most 80 pixels: a
// bar of 50 gives 50, one of 200 gives 80.
void NoteBarRetakeDropdownWidget::updateBounds (CoordinateState*, NoteGroupReference* reference)
{
    const auto b = bar->getBounds();
    setBounds (b.getX(), b.getBottom(), std::min (std::max (b.getWidth(), 0), 80), b.getHeight());
    database = reference->getEffectiveDatabase();
}

void NoteBarRetakeDropdownWidget::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void NoteBarRetakeDropdownWidget::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

juce::PopupMenu NoteBarRetakeDropdownWidget::makeMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (generateTakeItem, juce::translate ("Generate Take"));
    menu.addItem (cropToActiveTakeItem, juce::translate ("Crop to Active Take"));
    menu.addSeparator();
    const auto& list = getList();
    for (int i = 0; i < list.getNumTakes(); ++i)
    {
        const auto& take = list.getTake (i);
        const auto text = take.id <= 0 ? juce::translate ("Default Take") : juce::translate ("Take _").replace ("_", juce::String (take.id));
        // Item ids are the take id plus one, since a result of 0 means the menu was dismissed:
        // take 0 becomes 1, take 3 becomes 4. Take ids must stay below 65535, or they would run
        // into the two fixed items.
        menu.addItem (take.id + 1, text, true, shownTake != nullptr && take == *shownTake);
    }
    return menu;
}

std::function<void (int)> NoteBarRetakeDropdownWidget::makeMenuCallback()
{
    return [safe = juce::Component::SafePointer<NoteBarRetakeDropdownWidget> (this)] (int result) {
        if (safe != nullptr)
            safe->handleMenuResult (result);
    };
}

void NoteBarRetakeDropdownWidget::mouseDown (const juce::MouseEvent&)
{
    if (shownTake == nullptr)
        return;
    // The call returns at once and the choice arrives later through the callback, when the list
    // may differ from the one the menu was built from.
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), makeMenuCallback());
}

void NoteBarRetakeDropdownWidget::handleMenuResult (int result)
{
    if (result == 0)
        return;
    auto& list = getList();
    // Opened before the list is changed, so that each choice can be undone by itself.
    list.newUndoRecord();
    if (result == generateTakeItem)
    {
        // The new take becomes the active one; if none was made, the active take stays as it is.
        if (const auto* take = list.newTake (-1, true))
            list.switchTake (take->id, true);
        SessionAnalytics::getInstance().logGenerateTake (database.name, pitchTakes, "notebar");
    }
    else if (result == cropToActiveTakeItem)
    {
        list.removeTakes (true, false, true);
    }
    else
    {
        // Takes off the one that makeMenu added to the id.
        list.switchTake (result - 1, true);
        SessionAnalytics::getInstance().logSelectTake (pitchTakes, "notebar");
    }
}

void NoteBarRetakeDropdownWidget::paint (juce::Graphics& g)
{
    if (shownTake == nullptr)
        return;
    const auto alpha = hovered ? 1.0f : 0.7f;
    const auto w = getWidth(), h = getHeight();
    const auto iw = std::min (w, 24);
    const auto colour = findColour (0x0FF09005);
    if (sharedTakeIcon != nullptr)
    {
        // The colour is replaced in a copy. Recolouring the shared icon would leave no black for
        // the next paint to find, and would change it for every other drop-down.
        auto icon = sharedTakeIcon->createCopy();
        icon->replaceColour (juce::Colours::black, colour);
        icon->drawWithin (g, juce::Rectangle<int> ((iw - 13) / 2, (h - 13) / 2 + 1, 13, 13).toFloat(), juce::RectanglePlacement::centred, alpha);
    }

    // The icon takes up to 24 pixels and the text what is left. Width 80 leaves 56 and shows the
    // full label, width 40 leaves 16 and shows the bare number, width 28 leaves 4 and shows no
    // text.
    const auto room = w - iw;
    juce::String text;
    if (room > 30)
        text = shownTake->id == 0 ? juce::translate ("Default") : juce::translate ("Take _").replace ("_", juce::String (shownTake->id));
    else if (room >= 7)
        text = juce::String (shownTake->id);
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (15.0f);
    g.drawText (text, juce::Rectangle<int> (iw, 0, room, h), juce::Justification (33), true);
}
