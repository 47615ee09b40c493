#include "ui/panels/dictionary/DictionaryRemoval.h"

DictionaryRemoval::DictionaryRemoval (const NestedObject& reference, DictionaryManager& dictionaries, const juce::String& languageName,
                                      const juce::String& phonesetName, const juce::String& dictionaryName)
    : ActionBase (reference), manager (dictionaries), language (languageName), phoneset (phonesetName), name (dictionaryName)
{
    redo();
}

bool DictionaryRemoval::undo()
{
    manager.restoreDictionary (removed);
    // A dictionary of that name made meanwhile stays; the step still counts as undone.
    return true;
}

bool DictionaryRemoval::redo()
{
    removed = manager.removeDictionary (language, phoneset, name);
    return true;
}
