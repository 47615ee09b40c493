/*
 * Recognises the drag of a library group and turns the address it carries back into a group of
 * this project.
 */
#include "appmodel/LibraryGroupDrag.h"

namespace LibraryGroupDrag
{
bool isLibraryGroupDrag (const juce::var& description) { return description.getProperty ("type", {}).toString() == "NoteGroup"; }

NoteGroup* findGroup (const Project& project, const juce::var& description)
{
    if (! isLibraryGroupDrag (description))
        return nullptr;
    const auto address = (juce::int64) description.getProperty ("ptr", {});
    // The address is only compared, never dereferenced; the pointer returned comes from the
    // project itself.
    for (int i = 0; i < project.getNumNoteGroups(); ++i)
        if (auto* group = project.getNoteGroup (i); (juce::int64) reinterpret_cast<std::uintptr_t> (group) == address)
            return group;
    return nullptr;
}
} // namespace LibraryGroupDrag
