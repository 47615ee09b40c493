// The flat identity table against the standard library's map over a seeded run of inserts,
// erases and lookups: erasing shifts probe runs back, so every key must stay findable after any
// mix of operations, across growth and wrap-around at the array's end.
#include "model/PointerTable.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

TEST (PointerTable, AgreesWithAStandardMapOverASeededRunOfChanges)
{
    for (const unsigned seed : { 1u, 7u, 42u })
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);
        // Keys from a small pool collide often, and erased keys come back.
        std::vector<int> objects (300);
        PointerTable<const int*, int> table;
        std::unordered_map<const int*, int> reference;
        for (int step = 0; step < 20000; ++step)
        {
            const auto* key = &objects[random() % objects.size()];
            const auto action = random() % 3;
            if (action == 0)
            {
                const auto [value, added] = table.insert (key, step);
                const auto [expected, expectedAdded] = reference.emplace (key, step);
                ASSERT_EQ (added, expectedAdded) << "step " << step;
                ASSERT_EQ (*value, expected->second) << "step " << step;
            }
            else if (action == 1)
            {
                ASSERT_EQ (table.erase (key), reference.erase (key) > 0) << "step " << step;
            }
            ASSERT_EQ (table.size(), reference.size()) << "step " << step;
            const auto* found = table.find (key);
            ASSERT_EQ (found != nullptr, reference.count (key) > 0) << "step " << step;
            if (found != nullptr)
            {
                ASSERT_EQ (*found, reference.at (key)) << "step " << step;
            }
        }
        size_t visited = 0;
        table.forEach ([&] (const int* key, int value) {
            ++visited;
            EXPECT_EQ (reference.at (key), value);
        });
        EXPECT_EQ (visited, reference.size());
        table.clear();
        EXPECT_TRUE (table.empty());
        EXPECT_FALSE (table.contains (&objects[0]));
    }
}
