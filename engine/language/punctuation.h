#pragma once
// The fixed table naming the punctuation marks of lyric text by class ("period", "comma",
// "quote", "colon", "semicolon", "exclamation", "question", "parenthesis", "space").
// Read-only after static initialisation; any thread may look up at once.

#include <optional>
#include <string>
#include <unordered_map>

namespace clf {

const std::unordered_map<std::string, std::string>& punctuation_classes();

// The class of one character given as its UTF-8 bytes, or nothing.
std::optional<std::string> punctuation_class_of(const std::string& character);

} // namespace clf
