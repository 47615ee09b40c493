#pragma once
// Voice containers holding pitch models, for the pitch-model interface's tests and benchmark:
// pitch-model entries ("f0model", "f0model-g2a" … "f0model-dds3", "f0model-configs") written
// through the container's own writer, with or without an AI voice whose duration model the
// fifth-generation and distilled pitch models borrow.

#include "tools/modelimage/model_image.h"

#include <map>
#include <string>

namespace synthvoice {

// The bytes of a model image, as a container entry holds them.
std::string model_entry(const modelimage::node& root);

// With a voice: the synthetic AI voice with a working duration network as its duration model.
std::string write_pitch_container(const std::map<std::string, std::string>& entries, bool with_voice);

} // namespace synthvoice
