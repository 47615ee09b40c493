// A standard voice loaded from its container: one shared runtime database that every engine made
// here sings from. Loaded in the constructor, on the thread that asked the runtime manager for
// it; read-only afterwards, so any render thread may make engines.
#pragma once

#include "render/runtimes/DatabaseRuntime.h"

#include <string>
#include <vector>

namespace qlx
{
class database;
class database_loader_nofs;
} // namespace qlx

namespace LRS
{
class QLR2StandardDatabaseRuntime : public DatabaseRuntime
{
public:
    // Invalid when the file is missing, its configuration fails the loader's test or the
    // database cannot be read.
    QLR2StandardDatabaseRuntime (juce::String voiceName, const juce::File& containerFile);
    ~QLR2StandardDatabaseRuntime() override;

    using DatabaseRuntime::createEngine;
    std::unique_ptr<SynthesisEngine> createEngine() override;
    bool isValid() const override { return valid; }

private:
    // Declared before the database, which reads through it for its whole life.
    std::unique_ptr<qlx::database_loader_nofs> loader;
    std::shared_ptr<qlx::database> database;
    std::vector<std::string> expressionGroups;
    bool valid = false;
};
} // namespace LRS
