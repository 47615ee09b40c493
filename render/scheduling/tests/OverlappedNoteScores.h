// Scores with notes that overlap others, which are never sung, for the tests of where the sung
// notes sound: made from quarter positions under a tempo map, or drawn at random.
#pragma once

#include "model/Project.h"
#include "model/Track.h"

#include <memory>
#include <vector>

namespace overlapped_note_scores
{
constexpr int64_t ticksPerQuarter = 480;
constexpr int64_t blicksPerTick = Blicks::perQuarter / ticksPerQuarter;

struct ScoreNote
{
    int64_t start, length; // ticks
    juce::String lyric = "la";
    int pitch = 60;
};

struct TempoChange
{
    int64_t at; // ticks
    double bpm;
};

struct Score
{
    std::vector<TempoChange> tempi; // the first at tick 0
    std::vector<ScoreNote> notes;
    juce::String description;
};

inline std::unique_ptr<Project> makeProject (const Score& score)
{
    auto project = std::make_unique<Project>();
    auto& axis = project->getTimeAxis();
    axis.resetTempo (false, score.tempi.empty() ? 120.0 : score.tempi.front().bpm);
    for (size_t i = 1; i < score.tempi.size(); ++i)
        axis.addTempoMark (false, { score.tempi[i].at * blicksPerTick, score.tempi[i].bpm });
    auto& group = project->getTrack (0)->mainGroup;
    for (const auto& n : score.notes)
    {
        auto note = std::make_unique<Note> (&group);
        note->onset = n.start * blicksPerTick;
        note->duration = n.length * blicksPerTick;
        note->lyrics = n.lyric;
        note->pitch = n.pitch;
        group.addNote (std::move (note), -1, false);
    }
    return project;
}

// Whether another note of the score shares some of the note's time: such a note is not sung.
inline bool isOverlapped (const std::vector<ScoreNote>& notes, size_t i)
{
    for (size_t j = 0; j < notes.size(); ++j)
        if (j != i && notes[j].start < notes[i].start + notes[i].length && notes[i].start < notes[j].start + notes[j].length)
            return true;
    return false;
}

// Phrases of single notes and clusters of overlapping ones (a pair overlapping by any amount, a
// note inside another, two from the same onset), legato or apart by short and by skipped rests,
// sometimes with the first cluster before any other note, under up to two tempo changes.
inline Score randomScore (juce::Random& random)
{
    Score score;
    score.tempi.push_back ({ 0, 50.0 + random.nextInt (150) });
    const auto ticksOf = [&random] (int fromSixteenths, int toSixteenths) {
        return (int64_t) (fromSixteenths * ticksPerQuarter / 4 + random.nextInt ((toSixteenths - fromSixteenths) * (int) ticksPerQuarter / 4 + 1));
    };
    auto at = random.nextBool() ? 0 : ticksOf (1, 12);
    const auto items = 6 + random.nextInt (10);
    for (int item = 0; item < items; ++item)
    {
        const auto kind = random.nextInt (6);
        const auto first = ticksOf (1, 12);
        if (kind == 0)
        {
            const auto overlap = 1 + random.nextInt ((int) first - 1);
            score.notes.push_back ({ at, first });
            score.notes.push_back ({ at + first - overlap, ticksOf (1, 12) + overlap });
            score.description << "pair overlapping by " << overlap << " ticks at " << at << ", ";
            at = score.notes.back().start + score.notes.back().length;
        }
        else if (kind == 1)
        {
            const auto inner = 1 + random.nextInt ((int) first - 1);
            score.notes.push_back ({ at, first });
            score.notes.push_back ({ at + random.nextInt ((int) (first - inner) + 1), inner });
            score.description << "note inside another at " << at << ", ";
            at += first;
        }
        else if (kind == 2)
        {
            const auto second = ticksOf (1, 12);
            score.notes.push_back ({ at, first });
            score.notes.push_back ({ at, second });
            score.description << "two notes from " << at << ", ";
            at += std::max (first, second);
        }
        else
        {
            score.notes.push_back ({ at, first, "la", 55 + random.nextInt (20) });
            at += first;
        }
        const auto gap = random.nextInt (4);
        at += gap == 0 ? 0 : gap == 1 ? ticksOf (1, 4) : gap == 2 ? ticksOf (4, 16) : ticksOf (16, 32);
    }
    for (int change = random.nextInt (3); --change >= 0;)
        score.tempi.push_back ({ 1 + random.nextInt ((int) at), 50.0 + random.nextInt (150) });
    std::sort (score.tempi.begin() + 1, score.tempi.end(), [] (const auto& a, const auto& b) { return a.at < b.at; });
    score.tempi.erase (std::unique (score.tempi.begin(), score.tempi.end(), [] (const auto& a, const auto& b) { return a.at == b.at; }), score.tempi.end());
    return score;
}
} // namespace overlapped_note_scores
