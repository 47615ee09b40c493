// A standard (unit concatenation) voice: the generic identity plus its expression groups.
#pragma once

#include "render/runtimes/QLR2DatabaseModel.h"

class QLR2StandardVoiceDatabaseModel : public QLR2DatabaseModel
{
public:
    using QLR2DatabaseModel::QLR2DatabaseModel;

    juce::StringArray getGroups() const override { return groups; }
    juce::String getBackendType() const override { return "QLR2Standard"; }

protected:
    bool load() override;

private:
    juce::StringArray groups;
};
