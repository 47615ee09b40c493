#pragma once
// The acoustic frame settings of a standard database and the frame metric of unit alignment:
// frame layout, value floor, alignment window; alignment by dynamic time warping, frame
// distances and diagonal Gaussians over frames. A plain value; its operations only read it and
// may run on any thread.

#include "engine/voicedb/types/acoustic_block.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qlx {

class dtw_window;

struct diagonal_gaussian {
    std::vector<float> mean;
    std::vector<float> variance;
};

using alignment_path = std::vector<std::pair<std::int32_t, std::int32_t>>;

struct acoustic_distance {
    double frame_period = 0.0;
    std::int32_t period_numerator = 0;
    double period_denominator = 0.0;
    std::int32_t dimension = 0;
    std::int32_t first_size = 0;
    std::int32_t second_size = 0;
    bool encoded = false; // frames are split: three leading values, the first part, the second part
    bool has_thumbs = false;
    float floor = -1000.0f;
    std::string window = "full";
    double window_parameter = 1.0;

    bool operator==(const acoustic_distance&) const = default;

    // Pairs (index in first, index in second) from the start of both to their ends, and the
    // accumulated cost.
    alignment_path align(const acoustic_block& first, const acoustic_block& second, double& cost) const;
    // The cost align() gives, bit for bit, without the path: what joining the two costs.
    double alignment_cost(const acoustic_block& first, const acoustic_block& second) const;
    double distance(const acoustic_frame& x, const acoustic_frame& y) const;
    diagonal_gaussian estimate_gaussian(const std::vector<const acoustic_frame*>& frames) const;
    float likelihood(const diagonal_gaussian& gaussian, const acoustic_frame& frame) const;
    acoustic_frame* make_default_frame() const;
    acoustic_frame* make_frame(const std::vector<float>& values) const;
    // Null when the file gives no values.
    acoustic_block* load_block(const std::string& path) const;
    bool is_above_floor(const acoustic_frame& frame) const;
    const acoustic_frame* nearest_frame(const std::vector<const acoustic_frame*>& frames, const acoustic_frame& target) const;
    // The window the settings name for rows >= columns.
    std::unique_ptr<dtw_window> make_window(int rows, int columns) const;
};

} // namespace qlx
