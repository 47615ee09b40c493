/*
 * Opens a standard voice once and shares the resulting database among its engines. The constructor
 * checks the file, then the loader, then the completeness of the database, and the first failure
 * leaves its message in problem. createEngine() returns null unless all three passed.
 */
#include "render/runtimes/QLR2StandardDatabaseRuntime.h"

#include "formats/Utf8Text.h"

#include "render/runtimes/QLR2SynthesisEngine.h"

#include "engine/container/filestream.h"
#include "engine/voicedb/database.h"
#include "engine/voicedb/database_loader.h"

namespace LRS
{
QLR2StandardDatabaseRuntime::QLR2StandardDatabaseRuntime (juce::String voiceName, const juce::File& containerFile)
    : DatabaseRuntime (std::move (voiceName))
{
    if (! containerFile.existsAsFile())
    {
        problem = "The voice file " + containerFile.getFullPathName() + " is missing.";
        return;
    }
    loader = std::make_unique<qlx::database_loader_nofs> (std::make_unique<nofs::filestream> (containerFile.getFullPathName().toStdString(), false), 1);
    if (! loader->is_valid())
    {
        problem = Utf8Text::decodeLeniently (loader->problem());
        return;
    }
    // A damaged voice file is a voice that does not load, never a failed render.
    try
    {
        database = std::make_shared<qlx::database> (*loader, false, true);
        if (! database->complete())
        {
            problem = "The voice \"" + name + "\" cannot be opened. " + Utf8Text::decodeLeniently (database->problem());
            // Drops the incomplete database at once, while its loader still exists.
            database.reset();
            return;
        }
        expressionGroups = loader->config.m_group_names;
        valid = true;
    }
    catch (const std::exception& e)
    {
        problem = Utf8Text::decodeLeniently (e.what());
    }
}

// The database goes before the loader it reads through.
QLR2StandardDatabaseRuntime::~QLR2StandardDatabaseRuntime() { database.reset(); }

std::unique_ptr<SynthesisEngine> QLR2StandardDatabaseRuntime::createEngine()
{
    if (! valid)
        return nullptr;
    // The engine holds this runtime as well as the database, so the loader that the database reads
    // through lives as long as the engine does.
    return std::make_unique<QLR2SynthesisEngine> (shared_from_this(), database, expressionGroups);
}
} // namespace LRS
