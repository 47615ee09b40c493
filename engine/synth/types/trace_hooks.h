#pragma once
// Trace hooks the standard engine calls while it segments notes and selects units. They have no
// effect in this build; they mark where a tracer would attach.

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

inline void trace_section(const std::string&, int) {}
inline void trace_end() {}
inline void trace_text(const std::string&, const std::string&) {}
inline void trace_value(const std::string&, float) {}
inline void trace_vector(const std::string&, const std::vector<std::int32_t>&) {}

} // namespace qlx
