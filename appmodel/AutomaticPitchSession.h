// The application model's share of automatic pitch: the studio's pitch network ("f0.hnni"),
// loaded once per session and shared by Auto Pitch Tuning and instant mode; the pool of voice
// networks Auto Pitch Tuning borrows from; and the instant-mode processor of the current
// project, which hears every project event. Message thread.
#pragma once

#include "appmodel/AutoPitchTuningLaunch.h"
#include "editing/InstantModeProcessor.h"
#include "model/JoiningThreadPool.h"

class AutomaticPitchSession
{
public:
    // With the installed voices of the catalogue.
    AutomaticPitchSession (const juce::File& networkFile, const LyricsProcessor::ResultTable& lyrics);
    // With other voices (a test's), which outlive the session; null: none is installed.
    AutomaticPitchSession (const juce::File& networkFile, const LyricsProcessor::ResultTable& lyrics, const PitchVoiceCatalogue* voices);
    ~AutomaticPitchSession();

    // Null stops instant mode; call it before the previous project goes.
    void setProject (Project* project);
    void handleProjectEvent (const ObjectPath& pathBelowProject, const juce::Message& event);

    bool hasPitchNetwork() const noexcept { return network != nullptr; }
    const SharedPitchNetwork* getPitchNetwork() const noexcept { return network.get(); }
    double getInstantModeProgress() const { return instantMode != nullptr ? instantMode->getProgress() : 0.0; }
    InstantModeProcessor* getInstantModeProcessor() const noexcept { return instantMode.get(); }

    // The installed voice version the reference sings with, or null.
    std::shared_ptr<const PitchVoice> findVoice (const NoteGroupReference& reference) const;
    // The voice's own network, lent from the pool; null when the voice has none.
    std::shared_ptr<APGInstancePool::RAII> borrowVoiceGenerator (const PitchVoice& voice) { return APGInstancePool::makeRAII (&pool, voice); }
    // The reference's voice network, else the studio's; null when there is neither.
    std::shared_ptr<APGInstancePool::RAII> borrowGenerator (const NoteGroupReference& reference);
    std::shared_ptr<APGInstancePool::RAII> borrowStudioGenerator() { return network != nullptr ? network->makeRAII() : nullptr; }

    void setDialog (std::unique_ptr<AutoPitchTuningDialog> newDialog) { dialog = std::move (newDialog); }
    AutoPitchTuningDialog& getDialog() noexcept { return *dialog; }

private:
    AutomaticPitchSession (const juce::File& networkFile, const LyricsProcessor::ResultTable& lyrics,
                           std::unique_ptr<PitchVoiceCatalogue> owned, const PitchVoiceCatalogue* voices);

    std::unique_ptr<PitchVoiceCatalogue> installedVoices;
    AutoPitchGenerator::Services services;
    std::shared_ptr<SharedPitchNetwork> network;
    APGInstancePool pool;
    // Every project's instant mode runs on this one thread, stopped only with the session.
    JoiningThreadPool instantModeWorker { 1 };
    std::unique_ptr<InstantModeProcessor> instantMode;
    std::unique_ptr<AutoPitchTuningDialog> dialog = std::make_unique<AutoPitchTuningDialog>();
};
