#pragma once
// Context rules that correct the cost of candidate units, and their binary (magic 0xFDFD) and
// text files. A loaded rule set is only read afterwards and may be bound from any thread; file
// objects serve one read or write on one thread.

#include <string>
#include <vector>

namespace qlx {

class ruleset {
public:
    struct rule {
        std::vector<std::string> target;
        std::vector<std::string> candidate;
        double weight = 0.0;

        // Tokens: "*" any entry; in candidate patterns "=" and "~" compare the two contexts;
        // otherwise a marker character and the entry. An empty token passes every entry, and a
        // pattern longer than its contexts never matches.
        bool matches_target(const std::vector<std::string>& target_context) const;
        bool matches_candidate(const std::vector<std::string>& target_context,
                               const std::vector<std::string>& candidate_context) const;
        bool operator==(const rule&) const = default;
    };

    // The rules whose target pattern matches, with the context they were bound to.
    static ruleset bind(const ruleset& rules, const std::vector<std::string>& target_context);
    // The first matching rule adds its positive weight or scales by e^weight otherwise.
    void apply(const std::vector<std::string>& candidate_context, double& cost) const;

    std::vector<rule> rules;
    std::vector<std::string> context;
};

class ruleset_file {
public:
    // Appends the rules read; false stops at a malformed rule with the earlier ones kept.
    virtual bool read(ruleset& rules, const void* data, int size) = 0;
    virtual bool write(const ruleset& rules) = 0;

    std::string buffer;

protected:
    ~ruleset_file() = default;
};

class ruleset_binary final : public ruleset_file {
public:
    bool read(ruleset& rules, const void* data, int size) override;
    // Appends to buffer; false for patterns of different lengths or tokens of 0 or more than
    // 32767 bytes, which the format cannot hold.
    bool write(const ruleset& rules) override;
};

class ruleset_text final : public ruleset_file {
public:
    static bool parse_rule(ruleset::rule& parsed, const std::string& line);
    bool read(ruleset& rules, const void* data, int size) override;
    bool write(const ruleset& rules) override;
};

} // namespace qlx
