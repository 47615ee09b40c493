// A note group dragged from the group library names the group by its address. The drag may come
// from another window's project, or outlive the group: a view that takes a drop asks here for
// the group, which is given only when it is one of this project's library groups. Message thread.
#pragma once

#include "model/Project.h"

namespace LibraryGroupDrag
{
bool isLibraryGroupDrag (const juce::var& description);
NoteGroup* findGroup (const Project& project, const juce::var& description);
} // namespace LibraryGroupDrag
