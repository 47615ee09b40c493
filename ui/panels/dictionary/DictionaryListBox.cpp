/*
 * Shows one dictionary's entries by asking for them row by row whenever a cell is painted. The
 * model registers with the box when constructed and unregisters when destroyed, so the box must
 * outlive it. Setting a dictionary makes the box count its rows again; whoever edits the entries
 * afterwards has to call the box's updateContent.
 */
#include "ui/panels/dictionary/DictionaryListBox.h"

#include "ui/panels/StackingLayoutContainer.h"

DictionaryListBox::DictionaryListBox() : juce::TableListBox ({}, nullptr)
{
    setRowSelectedOnMouseDown (true);
    // No sortable flag, so a click on a header leaves the rows in the dictionary's order.
    constexpr int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                          | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = getHeader();
    header.addColumn ("Word", wordColumn, 100, 48, -1, flags);
    header.addColumn ("Pronunciation", pronunciationColumn, 200, 48, -1, flags);
    header.setStretchToFitActive (true);
    header.setPopupMenuActive (false);
}

DictionaryListBox::Model::Model (DictionaryListBox& listBox) : box (listBox)
{
    box.setModel (this);
}

DictionaryListBox::Model::~Model()
{
    // Another model may have been set since; only this one's registration is taken back.
    if (box.getModel() == this)
        box.setModel (nullptr);
}

void DictionaryListBox::Model::setDictionary (std::shared_ptr<DictionaryManager::UserDictionary> shown)
{
    dictionary = std::move (shown);
    box.updateContent();
}

int DictionaryListBox::Model::getNumRows()
{
    return dictionary != nullptr ? dictionary->getNumEntries() : 0;
}

void DictionaryListBox::Model::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    g.fillAll (box.getRowBackgroundColour());
    if (selected)
        g.fillAll (juce::Colours::white.withAlpha (0.1f));
}

void DictionaryListBox::Model::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // The table keeps its row count until updateContent, so a paint can still ask for a row the
    // dictionary has lost.
    if (dictionary == nullptr || row >= dictionary->getNumEntries())
        return;
    const auto entry = dictionary->getEntry (row);
    g.setColour (box.findColour (StackingLayoutContainer::plainTextColourId));
    g.setFont (juce::Font (15.0f));
    g.drawText (column == wordColumn ? entry.word : entry.pronunciation, 8, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void DictionaryListBox::Model::selectedRowsChanged (int lastRowSelected)
{
    onSelection (lastRowSelected);
}
