// The entries of one user dictionary as a two-column table (word, pronunciation) in the
// dictionary's own word order, coloured like the other lists of its side panel. The model holds
// the dictionary it shows, so a dictionary removed meanwhile stays readable until the next
// refresh. Message thread only.
#pragma once

#include "lyrics/UserDictionary.h"
#include "ui/panels/SidePanelFrame.h"

class DictionaryListBox : public juce::TableListBox, public SidePanelFrame::EmbeddedListBase
{
public:
    class Model;

    enum ColumnIds
    {
        wordColumn = 1,
        pronunciationColumn = 2
    };

    DictionaryListBox();
};

class DictionaryListBox::Model : public juce::TableListBoxModel
{
public:
    // Registers itself as the box's model.
    explicit Model (DictionaryListBox& box);
    ~Model() override;

    void setDictionary (std::shared_ptr<DictionaryManager::UserDictionary> dictionary);
    const std::shared_ptr<DictionaryManager::UserDictionary>& getDictionary() const noexcept { return dictionary; }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // Called with the selected row, or -1.
    std::function<void (int)> onSelection = [] (int) {};

private:
    DictionaryListBox& box;
    std::shared_ptr<DictionaryManager::UserDictionary> dictionary;
};
