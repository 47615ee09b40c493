#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/AutomaticPitchSession.h"

bool ApplicationModel::hasPitchModel() const noexcept
{
    return automaticPitch != nullptr && automaticPitch->hasPitchNetwork();
}

double ApplicationModel::getInstantModeProgress() const
{
    return automaticPitch != nullptr ? automaticPitch->getInstantModeProgress() : 0.0;
}

int ApplicationModel::getNumInstantModeJobs() const
{
    auto* processor = automaticPitch != nullptr ? automaticPitch->getInstantModeProcessor() : nullptr;
    return processor != nullptr ? processor->getNumJobs() : 0;
}

void ApplicationModel::launchAutoPitchTuning (std::shared_ptr<APGInstancePool::RAII> handle, TrackInnerSelectionState& selection,
                                              bool rerunWithNewSeed)
{
    AutoPitchTuningLaunch::launch (std::move (handle), selection, rerunWithNewSeed, ApplicationSettings::getInstance().getEditorSection(),
                                   *dialogs, automaticPitch->getDialog());
}
