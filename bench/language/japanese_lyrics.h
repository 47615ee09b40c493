#pragma once
// A small table of Japanese lyric lines with the kana they are sung to, for measuring the readings
// of the front end against lyrics nobody on the project wrote.

#include <vector>

namespace bench_language {

struct lyric_line {
    const char* written; // as printed, kanji and kana, phrases parted by spaces
    const char* sung;    // the same phrases in kana
};

const std::vector<lyric_line>& japanese_lyrics();

} // namespace bench_language
