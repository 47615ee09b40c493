#pragma once
// The timed entries of one label file: names, flags and end times in three parallel vectors of
// equal length. Entry i spans from end time i - 1 (0 for the first) to end time i. A plain value.

#include <string>
#include <vector>

namespace qlx {

class label_list {
public:
    struct entry {
        std::string name;
        bool flag = false;
        double start = 0.0;
        double end = 0.0;
    };

    // The entry with clamped index; on an empty list the name is empty and the rest meaningless.
    entry at(int i) const;
    int size() const { return static_cast<int>(names.size()); }
    bool empty() const { return names.empty(); }
    void clear();
    void push_back(std::string name, bool flag, double end);
    // n flagged entries named "0" to n - 1 of equal length total / n (1 when total is 0).
    static label_list numbered(int n, double total);

    bool operator==(const label_list&) const = default;

    std::vector<std::string> names;
    std::vector<bool> flags;
    std::vector<double> ends;
};

} // namespace qlx
