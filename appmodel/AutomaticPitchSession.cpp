/*
 * Shares one set of services, the lyrics table and the voice catalogue, between the studio
 * network, the generator pool and the instant mode of the current project. setProject replaces the
 * instant-mode processor, and project events reach it only while a project is set. Borrowing a
 * generator tries the reference's own voice before the studio network.
 */
#include "appmodel/AutomaticPitchSession.h"

#include "appmodel/InstalledPitchVoices.h"
#include "model/NoteGroupReference.h"

AutomaticPitchSession::AutomaticPitchSession (const juce::File& networkFile, const LyricsProcessor::ResultTable& lyrics)
    : AutomaticPitchSession (networkFile, lyrics, std::make_unique<InstalledPitchVoices>(), nullptr)
{
}

AutomaticPitchSession::AutomaticPitchSession (const juce::File& networkFile, const LyricsProcessor::ResultTable& lyrics,
                                              const PitchVoiceCatalogue* voices)
    : AutomaticPitchSession (networkFile, lyrics, nullptr, voices)
{
}

// The initialisers depend on the declaration order: the owned catalogue is in place before
// services points to it, and services is filled before the network and the pool use it. The lyrics
// table is held by address, so it must outlive the session.
AutomaticPitchSession::AutomaticPitchSession (const juce::File& networkFile, const LyricsProcessor::ResultTable& lyrics,
                                              std::unique_ptr<PitchVoiceCatalogue> owned, const PitchVoiceCatalogue* voices)
    : installedVoices (std::move (owned)),
      services { &lyrics, installedVoices != nullptr ? installedVoices.get() : voices },
      network (SharedPitchNetwork::load (networkFile, services)),
      pool (services)
{
}

// Members go in reverse order of declaration, so the instant-mode processor is destroyed before
// the worker thread it runs on.
AutomaticPitchSession::~AutomaticPitchSession() = default;

void AutomaticPitchSession::setProject (Project* project)
{
    // The old processor stops its job before the next one starts: jobs never outlive their project.
    instantMode.reset();
    if (project != nullptr)
        instantMode = std::make_unique<InstantModeProcessor> (*project, instantModeWorker, services, network);
}

void AutomaticPitchSession::handleProjectEvent (const ObjectPath& pathBelowProject, const juce::Message& event)
{
    if (instantMode != nullptr)
        instantMode->handleModelEvent (pathBelowProject, event);
}

std::shared_ptr<const PitchVoice> AutomaticPitchSession::findVoice (const NoteGroupReference& reference) const
{
    if (services.voices == nullptr)
        return nullptr;
    const auto database = reference.getEffectiveDatabase();
    return services.voices->findModel (database.name, database.version);
}

std::shared_ptr<APGInstancePool::RAII> AutomaticPitchSession::borrowGenerator (const NoteGroupReference& reference)
{
    // A voice that is installed but has no network of its own yields a null handle and falls
    // through to the studio's.
    if (const auto voice = findVoice (reference))
        if (auto handle = borrowVoiceGenerator (*voice))
            return handle;
    return borrowStudioGenerator();
}
