#pragma once
// Where the pitch-only engine gets phoneme durations: note segments go in phrase by phrase and
// come back with their phonemes' durations. A pitch model built from a voice borrows the AI
// engine's duration module through it (voice_durations.h), so pitch is timed as the voice sings;
// one built from model files uses their duration network (cnn_duration_source). One thread at a
// time.

#include "engine/synth/types/score_records.h"

#include <string>

namespace qlx {

class f0_duration_source {
public:
    virtual ~f0_duration_source() = default;
    // Forgets queued segments and the network's state.
    virtual void reset() = 0;
    // The language key: language, "-", phoneme set.
    virtual void set_language(const std::string& key) = 0;
    // Queues a copy of the segment; `last` ends the phrase, so everything queued gets finished.
    virtual void push_segment(const note_segment& segment, bool last) = 0;
    // Overwrites the segment with the oldest finished one, timings filled; nothing when none is ready.
    virtual void pop_segment(note_segment& segment) = 0;
};

} // namespace qlx
