// The language data that scripts/setup generates into clf-data/ (dictionaries, phoneme tables),
// for tests that convert lyrics: checked before such a test waits for a conversion, so that a
// tree where it was never generated fails at once, naming the file and the step that makes it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

namespace ql::testing
{
// Success when every file lies in the first "clf-data" folder above the test executable (where
// the studio looks for it); otherwise a failure naming the missing files and scripts/setup.
::testing::AssertionResult languageDataIsGenerated (std::initializer_list<const char*> files);
} // namespace ql::testing
