/*
 * Checks how entries are derived from the stored end times and how numbered lists are spaced.
 */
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
    // Indices -4 and 7 fall outside the two entries and must give the first and the last one.
    const Case cases[] = {{-4, "a", 0.0, 0.25}, {0, "a", 0.0, 0.25}, {1, "b", 0.25, 0.5}, {7, "b", 0.25, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto e = list.at(c.index);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.end, c.end);
    }
    EXPECT_FALSE(list.at(1).flag);
    // An empty list has no index to clamp to, so only the empty name is checked.
    EXPECT_EQ(label_list().at(0).name, "");
}

TEST(LabelList, NumberedEntriesShareTheTotal)
{
    // A total of 0 selects steps of length 1, while 2.0 over four entries gives steps of 0.5.
    const auto unit_steps = label_list::numbered(3, 0.0);
    EXPECT_EQ(unit_steps.names, (std::vector<std::string> {"0", "1", "2"}));
    EXPECT_EQ(unit_steps.ends, (std::vector<double> {1, 2, 3}));
    EXPECT_EQ(unit_steps.flags, (std::vector<bool> {true, true, true}));
    EXPECT_EQ(label_list::numbered(4, 2.0).ends, (std::vector<double> {0.5, 1, 1.5, 2}));
    EXPECT_TRUE(label_list::numbered(0, 2.0).empty());
}

} // namespace
} // namespace qlx
