/*
 * Answers queries about the automatic pitch session and starts Auto Pitch Tuning for the editor's
 * selection. The query methods work without a session and then report that nothing is available or
 * running. A command enters at launchAutoPitchCommand, which finds the voice, borrows a generator
 * and passes it with the selection to launchAutoPitchTuning.
 */
#include "appmodel/ApplicationModel.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationDialogs.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/AutomaticPitchSession.h"
#include "appmodel/BlickBasedEditorModel.h"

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

void ApplicationModel::launchAutoPitchCommand (int commandId)
{
    auto* editor = getBlickBasedEditorModel();
    if (editor == nullptr)
        return;
    const auto rerun = commandId == ApplicationCommands::autoPitchRerun;
    // A rerun is not remembered, so the field keeps naming a real variant: after the custom style
    // command, a rerun yields that same variant and borrows the studio generator, with the rerun
    // flag still set.
    if (! rerun)
        lastAutoPitchCommand = commandId;
    const auto variant = rerun ? lastAutoPitchCommand : commandId;

    auto* reference = editor->getCurrentReference();
    const auto voice = reference != nullptr ? automaticPitch->findVoice (*reference) : nullptr;
    // A voice is required for either generator, though only the voice generator is borrowed with
    // it.
    if (voice == nullptr)
        return dialogs->showWarning ("Auto Pitch Tuning", "A voice database must be loaded to use Auto Pitch Tuning.");
    auto handle = variant == ApplicationCommands::autoPitchTuning ? automaticPitch->borrowVoiceGenerator (*voice)
                                                                   : automaticPitch->borrowStudioGenerator();
    if (handle == nullptr)
        return dialogs->showWarning ("Auto Pitch Tuning", "The current voice database does not support Auto Pitch Tuning.");
    launchAutoPitchTuning (std::move (handle), editor->getSelection(), rerun);
}
