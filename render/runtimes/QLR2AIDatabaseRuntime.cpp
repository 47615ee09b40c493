#include "render/runtimes/QLR2AIDatabaseRuntime.h"

#include "formats/Utf8Text.h"

#include "render/runtimes/QLR2AISynthesisEngine.h"

#include "engine/container/filestream.h"

namespace LRS
{
namespace
{
// One cache file per voice file, named after its path; the identity tells a cache of the file
// as it is now from one of an earlier copy.
qlx::mu_voice::backend_options backendOptions (const InferenceSettings& settings, const juce::File& containerFile)
{
    qlx::mu_voice::backend_options options { settings.enableF16C, settings.enableQuantization, settings.pipelineParallelism, {}, {} };
    const auto& folder = settings.weightCacheFolder;
    if (folder != juce::File() && folder.createDirectory().wasOk())
    {
        const auto path = containerFile.getFullPathName();
        options.weight_cache_path = folder.getChildFile (juce::String::toHexString (path.hashCode64()) + ".weights").getFullPathName().toStdString();
        options.weight_cache_identity = (path + "|" + juce::String (containerFile.getSize()) + "|"
                                         + juce::String (containerFile.getLastModificationTime().toMilliseconds()))
                                            .toStdString();
    }
    return options;
}
} // namespace

QLR2AIDatabaseRuntime::QLR2AIDatabaseRuntime (juce::String voiceName, const juce::File& containerFile,
                                              const InferenceSettings& settings, bool perNoteLanguageVoice)
    : DatabaseRuntime (std::move (voiceName)), perNoteLanguage (perNoteLanguageVoice)
{
    if (! containerFile.existsAsFile())
    {
        problem = "The voice file " + containerFile.getFullPathName() + " is missing.";
        return;
    }
    loader = std::make_unique<qlx::voice_loader_nofs> (std::make_unique<nofs::filestream> (containerFile.getFullPathName().toStdString(), false));
    valid = loader->is_valid();
    if (! valid)
    {
        problem = Utf8Text::decodeLeniently (loader->problem());
        return;
    }
    // A damaged voice file is a voice that does not load, never a failed render.
    try
    {
        voice = std::make_shared<qlx::mu_voice> (*loader, backendOptions (settings, containerFile));
        if (! voice->problem().empty())
        {
            valid = false;
            problem = Utf8Text::decodeLeniently (voice->problem());
            voice.reset();
        }
    }
    catch (const std::exception& e)
    {
        valid = false;
        problem = Utf8Text::decodeLeniently (e.what());
    }
}

// The voice goes before the loader it reads through.
QLR2AIDatabaseRuntime::~QLR2AIDatabaseRuntime() { voice.reset(); }

std::unique_ptr<SynthesisEngine> QLR2AIDatabaseRuntime::createEngine (const EngineOptions& options)
{
    if (! valid)
        return nullptr;
    return std::make_unique<QLR2AISynthesisEngine> (shared_from_this(), voice, options, perNoteLanguage);
}
} // namespace LRS
