// The shapes a user's sung tracks fall in, for the benchmarks of gestures on whole tracks: each
// gives `count` notes in onset order, with a syllable of its own on each note.
// - legato: phrases of eight to fourteen notes run into each other with no rest between them;
// - shortRests: the same phrases parted by rests of an eighth to a dotted quarter, none long
//   enough for a voice to fall silent (the phrases of song_score);
// - breaths: phrases of four to twelve notes of an eighth to a half note, each followed by a rest
//   of five to eight quarters (2.5 to 4 s at 120 bpm), longer than the 2 s a voice skips: a sung
//   line between its verses and lines, where every phrase renders on its own;
// - chords: the short-rest phrases with a third above every fourth note.
// Notes within a phrase are legato but every third one, which is detached by a sixteenth.
#pragma once

#include "model/tests/SongScore.h"

#include <array>
#include <string>

namespace song_shapes
{
enum class Shape
{
    legato,
    shortRests,
    breaths,
    chords
};

constexpr std::array<Shape, 4> allShapes { Shape::legato, Shape::shortRests, Shape::breaths, Shape::chords };

inline std::string nameOf (Shape shape)
{
    switch (shape)
    {
        case Shape::legato: return "legato";
        case Shape::shortRests: return "shortRests";
        case Shape::breaths: return "breaths";
        case Shape::chords: return "chords";
    }
    return {};
}

// A third above every fourth note of the melody, struck with it; `count` notes in all.
inline std::vector<std::unique_ptr<Note>> withThirds (int count)
{
    auto melody = song_score::notes (count - count / 5);
    std::vector<std::unique_ptr<Note>> result;
    result.reserve ((size_t) count);
    for (size_t i = 0; i < melody.size(); ++i)
    {
        const auto& note = *melody[i];
        result.push_back (std::move (melody[i]));
        if (i % 4 == 0 && (int) result.size() < count)
        {
            auto third = std::make_unique<Note>();
            third->onset = note.onset;
            third->duration = note.duration;
            third->pitch = note.pitch + 4;
            third->lyrics = note.lyrics;
            result.push_back (std::move (third));
        }
    }
    return result;
}

inline std::vector<std::unique_ptr<Note>> notes (Shape shape, int count)
{
    switch (shape)
    {
        case Shape::legato: return song_score::phrased (count, { { 1, 1, 2, 1, 1, 1, 3, 1, 2, 2, 1, 1, 4 }, { 8, 9, 10, 11, 12, 13, 14 }, { 0 } });
        case Shape::shortRests: return song_score::notes (count);
        case Shape::breaths: return song_score::phrased (count, { { 1, 2, 1, 4, 1, 3, 2, 1, 2 }, { 4, 9, 6, 12, 5, 10, 7, 11, 8 }, { 10, 14, 12, 16 } });
        case Shape::chords: return withThirds (count);
    }
    return {};
}
} // namespace song_shapes
