// Any bytes as a binary or text rule set: reading, binding and applying to short and long
// contexts must never crash; an accepted binary rule set survives a write and a read.

#include "engine/voicedb/types/ruleset.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void apply_everywhere(const qlx::ruleset& rules)
{
    const std::vector<std::vector<std::string>> contexts {{}, {"a"}, {"p", "a", "t"}, {"", "ae", "aei", "k", "s"}};
    for (const auto& target : contexts) {
        const auto bound = qlx::ruleset::bind(rules, target);
        for (const auto& candidate : contexts) {
            double cost = 1.0;
            bound.apply(candidate, cost);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qlx::ruleset binary_rules;
    qlx::ruleset_binary reader;
    if (reader.read(binary_rules, data, static_cast<int>(size))) {
        qlx::ruleset_binary writer;
        qlx::ruleset copy;
        if (!writer.write(binary_rules) ||
            !reader.read(copy, writer.buffer.data(), static_cast<int>(writer.buffer.size())))
            std::abort();
    }
    apply_everywhere(binary_rules);
    qlx::ruleset text_rules;
    qlx::ruleset_text text_reader;
    text_reader.read(text_rules, data, static_cast<int>(size));
    apply_everywhere(text_rules);
    return 0;
}
