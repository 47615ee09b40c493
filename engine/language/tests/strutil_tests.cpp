#include <gtest/gtest.h>
#include "engine/language/strutil.h"
TEST(Strutil, Placeholder) {}
