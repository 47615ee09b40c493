// Removing a user dictionary as a step of the project's undo history: the removal is done when
// the step is submitted, undo brings the dictionary back with its entries and its file, so every
// group that uses it sings with it again, and redo removes it once more. Message thread only.
#pragma once

#include "lyrics/DictionaryManager.h"
#include "model/NestedObject.h"

class DictionaryRemoval : public NestedObject::ActionBase
{
public:
    // Removes the dictionary now; submit the result on the reference (its undo history).
    DictionaryRemoval (const NestedObject& reference, DictionaryManager& manager, const juce::String& language,
                       const juce::String& phoneset, const juce::String& name);

    bool removedAny() const noexcept { return removed.dictionary != nullptr; }
    bool undo() override;
    bool redo() override;

private:
    DictionaryManager& manager;
    juce::String language, phoneset, name;
    DictionaryManager::RemovedDictionary removed;
};
