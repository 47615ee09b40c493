#pragma once
// Runs of Chinese or Japanese characters into dictionary words by bidirectional maximum matching.
// Stateless; the dictionary must not change while a segmentation reads it.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/language/table_resources.h"

namespace clf {

// Forward and backward longest match over candidates of 2 to max_chars characters; the result
// with fewer words wins, then the one with fewer one-character words, then the backward one.
// A malformed byte ends the text quietly; a cut-off sequence or an invalid code point raises
// utfcpp's error.
std::vector<std::string> segment_words(const multidictionary& dictionary, const std::string& text,
                                       std::int32_t max_chars);

} // namespace clf
