/*
 * Builds score notes, deriving the frequency from the pitch once at construction, and answers
 * whether a note is silent and how long a list lasts. Changing pitch later does not update
 * frequency.
 */
#include "engine/models/blocks/features/note.h"

#include <cmath>

namespace qlslab {

namespace {

float frequency_of(int pitch)
{
    // Twelve pitch steps double the frequency around 69 = 440 Hz: pitch 81 gives about 880 and 57
    // about 220.
    const float exponent = (static_cast<float>(pitch) - 69.0f) * 0.083333336f;
    return std::pow(2.0f, exponent) * 440.0f;
}

} // namespace

note::note(int pitch_, int kind_, float duration_)
    : duration(duration_)
    , pitch(pitch_)
    , frequency(frequency_of(pitch_))
    , kind(kind_)
{
    if (kind == 0)
        phonemes.emplace_back("sil");
}

note::note(int pitch_, const std::vector<std::string>& phonemes_, float duration_)
    : duration(duration_)
    , pitch(pitch_)
    , frequency(frequency_of(pitch_))
    , kind(2)
    , phonemes(phonemes_)
    , languages(phonemes_.size())
{
}

bool note::is_silent() const
{
    if (kind == 0 || phonemes.empty())
        return true;
    return phonemes.size() == 1 && (phonemes.front() == "sil" || phonemes.front() == "pau");
}

float total_duration(const std::vector<note>& notes)
{
    float sum = 0.0f;
    for (const note& n : notes)
        sum += n.duration;
    return sum;
}

} // namespace qlslab
