// In these tests no script meets the busy question for being slow on a busy machine: runs are
// timed in steps, and a script that keeps running is asked only after far more checks than any
// test's script makes unless it loops without end. A test that brings the question sooner
// installs a clock of its own.
#include "scripting/tests/SteppedRunClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ScriptRunClockEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { clock = std::make_unique<SteppedRunClock> (100'000); }
    void TearDown() override { clock.reset(); }

private:
    std::unique_ptr<SteppedRunClock> clock;
};

[[maybe_unused]] const auto* const scriptRunClockEnvironment = ::testing::AddGlobalTestEnvironment (new ScriptRunClockEnvironment);
} // namespace
