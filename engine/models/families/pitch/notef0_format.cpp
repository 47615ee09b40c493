/*
 * Turns a run of notes into normalized feature rows with frame ranges, and turns network values
 * back into offsets. create reads the payload fields; configure_children then binds the phone set
 * and the two normalizers and checks the counts. That must succeed before make_features or decode
 * runs, since both go through the bound pointers without testing them. Note start times are a
 * running sum of durations, so each range depends on the notes before it.
 */
#include "engine/models/families/pitch/notef0_format.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/synth/types/frame_period.h"

#include <algorithm>
#include <cmath>

namespace qlslab {

namespace {

constexpr int notef0_feature_count = 6;
// decode reads this index, so the output normalizer has to cover two features although one value
// per frame is converted.
constexpr int output_feature = 1;
// A day of frames at the finest period keeps every range within i32.
constexpr std::int32_t max_margin = 1 << 24;

// Halves away from zero; far or undefined times are held where the conversion stays defined.
std::int32_t nearest_frame(float x)
{
    // A clamp would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(x))
        return 0;
    // With times held to 2^30 and the margin to 2^24, adding the margin cannot overflow 32 bits.
    x = std::clamp(x, -0x1p30f, 0x1p30f);
    // The constant is the float just below 0.5. Adding 0.5 itself would round 0.49999997 up to 1,
    // while this keeps it at frame 0 and still takes 2.5 to 3.
    return static_cast<std::int32_t>(std::copysign(std::trunc(std::fabs(x) + 0.49999997f), x));
}

} // namespace

notef0_format::notef0_format(hnni::backend* owner, std::int32_t feature_count, std::int32_t reserved_count,
                             std::int32_t margin_frames, bool reserved_flag, float frame_period)
    : hnni::component(owner)
    , m_feature_count(feature_count)
    , m_reserved_count(reserved_count)
    , m_margin_frames(margin_frames)
    , m_reserved_flag(reserved_flag)
    , m_frame_period(frame_period)
{
}

std::unique_ptr<hnni::component> notef0_format::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t feature_count = 0;
    std::int32_t reserved_count = 0;
    std::int32_t margin = 0;
    bool reserved_flag = false;
    float frame_period = 0.0f;
    payload_reader in(data, size);
    if (size != 20 || !in.i32(feature_count) || !in.i32(reserved_count) || !in.i32(margin) || !in.flag(reserved_flag)
        || !in.f32(frame_period))
        return nullptr;
    return std::make_unique<notef0_format>(owner, feature_count, reserved_count, margin, reserved_flag, frame_period);
}

std::unique_ptr<hnni::component> notef0_format::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this,
                          std::make_unique<notef0_format>(clone_backend(pool), m_feature_count, m_reserved_count,
                                                          m_margin_frames, m_reserved_flag, m_frame_period),
                          pool);
}

bool notef0_format::configure_children()
{
    m_phoneset = child_as<phoneset>(*this, 0);
    m_input_normalizer = child_as<normalizer_base>(*this, 1);
    m_output_normalizer = child_as<normalizer_base>(*this, 2);
    return m_children.size() == 3 && m_phoneset && m_input_normalizer && m_output_normalizer
        && m_input_normalizer->covers(row_size) && m_output_normalizer->covers(output_feature + 1)
        && m_feature_count >= 0 && m_feature_count <= row_size && m_margin_frames >= 0 && m_margin_frames <= max_margin
        && qlx::is_usable_frame_period(m_frame_period);
}

void notef0_format::make_features(hnni::sequence* rows, std::vector<std::pair<std::int32_t, std::int32_t>>& ranges,
                                  const std::vector<note>& notes) const
{
    // Fewer than three notes leave no inner note; the clamp keeps the count from going negative.
    const int inner = std::max(static_cast<int>(notes.size()) - 2, 0);
    ranges.assign(static_cast<std::size_t>(inner), {0, 0});
    hnni::resize_vector_list(rows->frames, m_backend, inner, row_size);
    rows->final = false;
    if (inner == 0)
        return;
    const float rate = 1.0f / m_frame_period;
    const std::int32_t m = m_margin_frames;
    // Start time of note i in seconds; the first note has no row but still shifts the others.
    float t = notes.front().duration;
    std::vector<float> features;
    for (int i = 1; i <= inner; ++i) {
        hnni::vector& row = *rows->frames[static_cast<std::size_t>(i - 1)];
        for (int j = 0; j < 3; ++j) {
            f0_note_features(*m_phoneset, features, notes[static_cast<std::size_t>(i - 1 + j)]);
            for (int k = 0; k < notef0_feature_count; ++k)
                row.set(notef0_feature_count * j + k, features[static_cast<std::size_t>(k)]);
        }
        const float d = notes[static_cast<std::size_t>(i)].duration;
        const std::int32_t start = std::max(nearest_frame(t * rate) - m, 0);
        // The end is held at or after the start, so a range never has a negative length. With a
        // 0.005 period, margin 4 and durations 0.01 then 0.1, the range is 0 to 22 + 4 = 26.
        const std::int32_t end = std::max(nearest_frame((t + d) * rate) + m, start);
        ranges[static_cast<std::size_t>(i - 1)] = {start, end};
        t += d;
    }
    m_input_normalizer->normalize_sequence(rows, *rows, true);
}

void notef0_format::decode(std::vector<std::unique_ptr<hnni::vector>>& out,
                           const std::vector<std::unique_ptr<hnni::vector>>& in) const
{
    // The values are copied first because out may be in, and resizing it would overwrite the
    // frames still to be read.
    std::vector<float> values;
    for (const auto& v : in)
        values.push_back(v->get(0));
    hnni::resize_vector_list(out, m_backend, static_cast<int>(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i]->set(0, m_output_normalizer->denormalize_value(output_feature, values[i]));
}

} // namespace qlslab
