// The constant score tables of the lyrics language detector, compiled into the program. Each
// entry is a key (bytes in the pool) with scores for japanese, mandarin and english; entries are
// sorted by key length, longest first, then by unsigned byte order. Any thread.
#pragma once

#include <cstdint>

struct LanguageScoreTable
{
    const char* pool;
    const std::uint16_t* offsets;
    const std::uint8_t* lengths;
    const std::int16_t (*scores)[3];
    int count;
};

extern const LanguageScoreTable wordScoreTable;
extern const LanguageScoreTable bigramScoreTable;
