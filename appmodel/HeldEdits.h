// Whether an edit of the project is held open: begun and not yet finished, so that the project
// already shows it while the undo history has no step for it yet (a drag of notes, groups or
// curve points, a fader held, a note held by recording). Message thread only.
#pragma once

#include "model/Project.h"

namespace HeldEdits
{
bool anyIn (const Project& project);
} // namespace HeldEdits
