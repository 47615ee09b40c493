// The strip under a note with more than one AI take: the active take with a clapperboard icon,
// opening the takes menu (generate, crop, switch).
#pragma once

#include "model/DBInfo.h"
#include "model/RetakeList.h"
#include "ui/trackeditor/NoteBar.h"

class NoteBarRetakeDropdownWidget : public NoteBarWidget
{
public:
    enum MenuItems
    {
        generateTakeItem = 0x10000,
        cropToActiveTakeItem = 0x10001
    };

    // The clapperboard outline (SVG path data in an 18 x 16 box), also the AI-retakes button's icon.
    static const char* const takeIconPathData;

    explicit NoteBarRetakeDropdownWidget (NoteBar* bar);
    ~NoteBarRetakeDropdownWidget() override;

    void setTakeKind (bool pitchTakes);
    RetakeList::Take getShownTake() const;
    juce::PopupMenu makeMenu() const;
    // What a menu result does; it reaches the widget only while the widget lives (an undo may
    // delete it while its menu is open).
    std::function<void (int)> makeMenuCallback();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    int getWidgetType() const override { return retakeDropdown; }
    void updateBounds (CoordinateState* state, NoteGroupReference* reference) override;

private:
    RetakeList& getList() const;
    void handleMenuResult (int result);

    NoteBar* bar;
    std::unique_ptr<RetakeList::Take> shownTake;
    DBInfo database;
    bool pitchTakes = true;
    bool hovered = false;
};
