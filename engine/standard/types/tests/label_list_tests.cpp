#include "engine/standard/types/label_list.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

TEST(LabelList, EntriesStartWhereThePreviousEndsAndIndicesAreClamped)
{
    label_list list;
    list.push_back("a", true, 0.25);
    list.push_back("b", false, 0.5);
    struct Case {
        int index;
        const char* name;
        double start;
        double end;
    };
    const Case cases[] = {{-4, "a", 0.0, 0.25}, {0, "a", 0.0, 0.25}, {1, "b", 0.25, 0.5}, {7, "b", 0.25, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto e = list.at(c.index);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.end, c.end);
    }
    EXPECT_FALSE(list.at(1).flag);
    EXPECT_EQ(label_list().at(0).name, "");
}

} // namespace
} // namespace qlx
