#include "render/runtimes/QLR2StandardVoiceDatabaseModel.h"

#include "render/runtimes/VoiceDatabaseNames.h"

#include "engine/container/container.h"

bool QLR2StandardVoiceDatabaseModel::load()
{
    if (! QLR2DatabaseModel::load())
        return false;
    if (const auto container = openContainer())
    {
        groups.addTokens (readEntryText (*container, VoiceDatabaseNames::groupsEntry), ",", "");
        // The plain singing group is always there; only the others are offered.
        groups.removeString ("singing");
    }
    return true;
}
