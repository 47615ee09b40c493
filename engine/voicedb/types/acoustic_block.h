#pragma once
// Acoustic blocks: plain runs of acoustic frames, and reduced blocks (thumbnails) in which each
// stored frame stands for a run of positions. Threads as for every block.

#include "engine/voicedb/types/block_base.h"

#include <memory>
#include <vector>

namespace qlx {

class vocoder_block;

class acoustic_block : public block_base {
public:
    acoustic_block() = default;
    acoustic_block(const std::vector<float>& values, int dim, double period);
    // Every frame split with the two sizes; not_applicable_error when dim is not 3 + first + second.
    acoustic_block(const std::vector<float>& values, int dim, int first, int second, double period);
    acoustic_block(const acoustic_block&) = delete;
    acoustic_block(acoustic_block&&) = default;
    acoustic_block& operator=(const acoustic_block&) = delete;

    acoustic_block* clone() const override;
    std::vector<float> to_floats() const override;
    int size() const override { return static_cast<int>(frames.size()); }
    acoustic_frame* frame_at(int position) const override;
    acoustic_block* slice(int begin, int end) const override;
    void append(const block_base& other) override;
    void drop_front(int n) override;
    void drop_back(int n) override;

    virtual acoustic_frame* stored_frame(int k) const { return frame_at(k); }
    virtual double frame_weight(int) const { return 1.0; }
    virtual int stored_count() const { return static_cast<int>(frames.size()); }
    virtual bool is_reduced() const { return false; }
    // slice of the positions the two times fall in.
    virtual acoustic_block* slice_time(double begin, double end) const;
    // One frame per time, interpolated between neighbouring frames.
    virtual acoustic_block* resample(const std::vector<float>& times) const;

    // Appends floor(size / dim) unsplit frames of dim values; dim must be positive.
    void add_frames(const std::vector<float>& values, int dim, double period);
    // Takes the frame over.
    void push_frame(acoustic_frame* frame) { frames.emplace_back(frame); }
    static acoustic_block* from_bound_frames(const vocoder_block& source);
    bool has_split_frames() const;

    double frame_period = 0.005;
    std::vector<std::unique_ptr<acoustic_frame>> frames;

protected:
    // The position a time falls in, kept within int range for any time.
    int time_position(double t) const;
};

class reduced_acoustic_block final : public acoustic_block {
public:
    reduced_acoustic_block() : starts {0.0} {}

    reduced_acoustic_block* clone() const override;
    std::vector<float> to_floats() const override;
    int size() const override;
    acoustic_frame* frame_at(int position) const override;
    reduced_acoustic_block* slice(int begin, int end) const override;
    void append(const block_base& other) override;

    acoustic_frame* stored_frame(int k) const override;
    double frame_weight(int k) const override;
    bool is_reduced() const override { return true; }
    reduced_acoustic_block* slice_time(double begin, double end) const override;
    acoustic_block* resample(const std::vector<float>& times) const override;

    // Takes the frame over; it stands for duration positions, which must be positive.
    void push_frame(acoustic_frame* frame, double duration);
    // Reads the to_floats form back; false for a short list or a duration that is not positive.
    bool from_floats(const std::vector<float>& values);

    std::vector<double> durations;
    // The position each stored frame starts at, then the end: one more than there are frames.
    // A flat list, since every one of a voice's thousands of thumbnails keeps one.
    std::vector<double> starts;

private:
    int clamp_stored(int k) const;
    // The stored frame whose run holds the position: -1 before the block, the frame count after.
    int run_holding(double position) const;
};

} // namespace qlx
