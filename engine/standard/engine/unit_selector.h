#pragma once
// Builds, joins and overlays the frame blocks of phones: picks each part of a phone from the
// recording through a time map (cut, padded or time-warped), then crossfades a block onto the
// staged frames where the two recordings are most alike. One per engine, on its thread.

#include "engine/standard/engine/unit_records.h"
#include "engine/synth/phoneme_dict.h"
#include "engine/synth/vocoder.h"
#include "engine/voicedb/types/ranged_block.h"

#include <deque>
#include <memory>
#include <vector>

namespace qlx {

class acoustic_distance;

// The recorded frames of a phone's unit and the unit after it, over one frame range.
struct unit_frames {
    std::unique_ptr<ranged_vocoder_block> vocoder_frames;
    std::unique_ptr<ranged_acoustic_block> acoustic_frames;
};

using staged_frames = std::deque<std::unique_ptr<vocoder_frame>>;

class unit_selector {
public:
    // A null distance selects the default distance settings.
    unit_selector(const phoneme_dict& dictionary, vocoder* frames_vocoder, const acoustic_distance* distance);

    // i0 + i1 frames of the dense encoding, each with its acoustic frame; silence when the
    // unit's item has no frames.
    std::unique_ptr<vocoder_block> build_phone_block(const phone_record& r, int i0, int i1, const unit_frames* frames) const;
    // Times from the part's label start toward its centre; side 1 the unit, 0 the one after it.
    std::vector<float> linear_time_map(const phone_record& r, int side, int n) const;
    std::vector<float> warped_time_map(double period, const phone_record& r, int side, const ranged_acoustic_block& recorded,
                                       int n) const;
    void strip_vowel_member(vocoder_block& block, const phone_record& r, int i0, int i1) const;
    // Blends the block's first i0 frames into the staged tail and appends clones of the rest;
    // a vowel joined to itself first draws both sides' spectra toward each other (the block's
    // frames change then).
    void join_block(staged_frames& staged, vocoder_block& block, const phone_record& r, int i0);
    void bridge_vowel_join(staged_frames& staged, vocoder_block& block, int i0) const;
    void forget_last_phone();
    // A block around a recorded breath: linear maps, padding on the left only, no acoustic frames.
    std::unique_ptr<vocoder_block> build_breath_block(const phone_record& r, int i0, int i1, const vocoder_block& recorded) const;
    // Raises the staged tail's noise levels to the breath block's where the breath is louder;
    // the block's last frame falls on the last staged frame.
    void overlay_breath(staged_frames& staged, const vocoder_block& breath) const;

    phoneme_dict dictionary;
    double warp_weight = 1.0;
    double crossfade_sharpness = 0.25;
    bool fixed_join_rule = false;
    int bridge_context = 0; // at most this many frames each side of a vowel join are bridged
    vocoder* frames_vocoder;
    const acoustic_distance* distance;
    double last_duration = 0.0;
    double last_next_duration = 0.0;
    phoneme_target last_target;
    unit_ref last_unit;

private:
    std::unique_ptr<vocoder_block> silent_block(int count) const;
    std::unique_ptr<vocoder_block> retimed(const vocoder_block& recorded, const std::vector<float>& map, int pad_left,
                                           int pad_right) const;
    void to_dense(std::unique_ptr<vocoder_block>& block) const;
    std::vector<float> part_map(const phone_record& r, int side, int n, const ranged_acoustic_block& recorded, int& padding) const;
    std::vector<float> join_weights(staged_frames& staged, vocoder_block& block, const phone_record& r, int i0,
                                    std::vector<float>& second, std::vector<float>& third) const;
};

// n values read linearly from v at positions len(v) / n · i.
std::vector<float> resample_linear(const std::vector<float>& v, int n);

} // namespace qlx
