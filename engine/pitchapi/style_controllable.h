#pragma once
// Something whose output mixes named styles with weights the caller sets.

#include <string>
#include <vector>

namespace qlx {

// The values set_style accepts for one style.
struct style_range {
    float lower = 0.0f;
    float upper = 0.0f;
    bool operator==(const style_range&) const = default;
};

class style_controllable {
public:
    virtual ~style_controllable() = default;
    virtual std::vector<std::string> get_style_names() const = 0;
    virtual style_range get_style(const std::string& name) const = 0;
    virtual void set_style(const std::string& name, float value) = 0;
};

} // namespace qlx
