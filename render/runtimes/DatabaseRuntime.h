// One voice database loaded and ready to sing, shared by the engines it creates.
// Engines are created on render threads.
#pragma once

#include "render/runtimes/EngineOptions.h"
#include "render/runtimes/SynthesisEngine.h"

#include <memory>

namespace LRS
{
class DatabaseRuntime
{
public:
    virtual ~DatabaseRuntime() = default;
    // A new engine for the options, or null when the voice cannot make one.
    virtual std::unique_ptr<SynthesisEngine> createEngine (const EngineOptions& options) = 0;
};
} // namespace LRS
