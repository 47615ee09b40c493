#pragma once
// Lyric text into items: runs of ASCII letters (with inner apostrophes), runs of digits, runs of
// Han characters and kana, the currency sign and punctuation named by class. Stateless.

#include <memory>
#include <string>
#include <vector>

#include "engine/language/records.h"

namespace clf {

// A malformed byte ends the text quietly; a cut-off sequence or an invalid code point raises
// utfcpp's error. With drop_spaces, space characters vanish instead of becoming "space" items.
std::vector<item> segment_text(const std::shared_ptr<environment>& env, const std::string& text, bool drop_spaces);

} // namespace clf
