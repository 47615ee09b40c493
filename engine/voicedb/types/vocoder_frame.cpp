/*
 * Gives signal-model frames their deep copy, their typed reads and their writes over a C member
 * table that the frame owns and deletes. Reads fall back to a default or an empty vector when a
 * member is absent. Float and float-array writes go through owns, which decides between
 * overwriting the held storage and attaching a new object. The noise levels are handled apart,
 * directly in the noise member's envelope, and changing them can also scale the waveform member.
 */
#include "engine/voicedb/types/vocoder_frame.h"

#include "engine/signal/frame.h"

#include <cmath>

namespace qlx {
namespace {

std::vector<float> array_values(const sgm_member_table* table, int member)
{
    // The pointer is borrowed from the table and the array reports its own length, so the values
    // are copied out before anything can replace the member.
    const float* array = sgm_member_float_array(table, member);
    if (array == nullptr)
        return {};
    return {array, array + sgm_float_array_length(array)};
}

// The member's own storage when the table owns one of that kind (a copy of the table never shares
// it), so that a frame whose values change every step keeps its storage.
bool owns(const sgm_member_table* table, int member, const sgm_member_kind& kind)
{
    // A member's kind is recognised by its pair of destroy and copy functions, since the table
    // holds untyped pointers. The bound is tested first because the three arrays are indexed by
    // member.
    return member < table->count && table->members[member] != nullptr && table->destructors[member] == kind.destroy
        && table->copiers[member] == kind.copy;
}

void attach_array(sgm_member_table* table, int member, const std::vector<float>& values)
{
    const auto n = static_cast<int>(values.size());
    if (owns(table, member, sgm_float_array_kind)) {
        auto* held = static_cast<float*>(table->members[member]);
        // Storage is reused only at equal length, as the array reports the length it was created
        // with. Five values for a four-value array take the path below, where a new array is
        // attached.
        if (sgm_float_array_length(held) == n) {
            std::copy(values.begin(), values.end(), held);
            return;
        }
    }
    float* array = sgm_create_float_array(n);
    std::copy(values.begin(), values.end(), array);
    sgm_member_table_attach_as(table, member, array, sgm_float_array_kind);
}

} // namespace

// The bound acoustic frame is cloned because a unique_ptr has one owner; a frame without one gives
// a copy without one.
vocoder_frame::vocoder_frame(const vocoder_frame& other)
    : frame_base(), acoustic(other.acoustic ? other.acoustic->clone() : nullptr)
{
}

// The copy needs a table of its own, since each destructor deletes the table its frame holds. A
// null table stays null and is not handed to the copy function.
sgm_frame::sgm_frame(const sgm_frame& other)
    : vocoder_frame(other), first_kind(other.first_kind),
      members(other.members != nullptr ? sgm_copy_member_table(other.members) : nullptr), log_scale(other.log_scale)
{
}

sgm_frame::~sgm_frame()
{
    sgm_delete_member_table(members);
}

bool sgm_frame::is_voiced() const
{
    const float* f0 = sgm_member_float(members, SGM_FRM_F0);
    // A frame without the member counts as voiced, although f0() reports 0.0 for it, so the two
    // answers cannot stand in for each other.
    return f0 == nullptr || *f0 > 0.0f;
}

double sgm_frame::f0() const
{
    const float* f0 = sgm_member_float(members, SGM_FRM_F0);
    return f0 != nullptr ? *f0 : 0.0;
}

double sgm_frame::source_parameter() const
{
    const float* rd = sgm_member_float(members, SGM_FRM_RD);
    return rd != nullptr ? *rd : 1.0;
}

void sgm_frame::set_levels(const std::vector<float>& levels, bool rescale)
{
    auto* channels = static_cast<sgm_noise*>(sgm_member_table_get(members, SGM_FRM_NOISE));
    if (channels == nullptr)
        return;
    // The envelope keeps its length: surplus new levels are ignored, and with too few the
    // remaining entries keep their old values.
    const int count = std::min(channels->envelope_size, static_cast<int>(levels.size()));
    auto* waveform = static_cast<sgm_waveform*>(sgm_member_table_get(members, SGM_FRM_WAVEFORM));
    float new_max = -100.0f;
    float old_max = -100.0f;
    for (int i = 0; i < count; ++i) {
        // The old level must enter the maximum here, before the last line of the loop overwrites
        // it.
        old_max = std::max(old_max, channels->envelope[i] * 0.2303f);
        new_max = std::max(new_max, levels[static_cast<size_t>(i)] * 0.2303f);
        channels->envelope[i] = levels[static_cast<size_t>(i)];
    }
    // The levels are already stored at this point; only the waveform scaling is optional.
    if (!rescale || waveform == nullptr || count < 1)
        return;
    // If the peak level rises from -20 to -14, the difference is 6 * 0.2303 = 1.38, half of it is
    // 0.69, and exp gives a factor of about 2. An unchanged peak gives exactly 1, even when the
    // other levels moved.
    const float factor = std::exp((new_max - old_max) * 0.5f);
    for (int i = 0; i < waveform->count; ++i)
        waveform->samples[i] *= factor;
}

void sgm_frame::set_member3(const std::vector<float>& values)
{
    attach_array(members, SGM_FRM_NOISE_OFFSET, values);
}

void sgm_frame::set_member10(float value)
{
    set_float_member(*members, SGM_FRM_RD, value);
}

void sgm_frame::set_member11(const std::vector<float>& values)
{
    attach_array(members, SGM_FRM_VT_ENVELOPE, values);
}

void sgm_frame::remove_member4()
{
    sgm_member_table_remove(members, SGM_FRM_WAVEFORM);
}

std::vector<float> sgm_frame::member11_values() const
{
    return array_values(members, SGM_FRM_VT_ENVELOPE);
}

std::vector<float> sgm_frame::member12_values() const
{
    return array_values(members, SGM_FRM_SOURCE_PHASE);
}

std::vector<float> sgm_frame::member17_values() const
{
    return array_values(members, 17);
}

std::vector<float> sgm_frame_levels(const sgm_frame& frame)
{
    std::vector<float> levels;
    sgm_frame_levels(frame, levels);
    return levels;
}

void sgm_frame_levels(const sgm_frame& frame, std::vector<float>& levels)
{
    const auto* channels = static_cast<const sgm_noise*>(sgm_member_table_get(frame.members, SGM_FRM_NOISE));
    if (channels == nullptr || channels->envelope_size <= 0) {
        // Cleared so that a reused buffer does not keep the levels of an earlier frame.
        levels.clear();
        return;
    }
    // assign reuses the vector's capacity, so a caller that passes the same buffer for each frame
    // stops allocating once it is large enough.
    levels.assign(channels->envelope, channels->envelope + channels->envelope_size);
}

void set_float_member(sgm_member_table& table, int member, float value)
{
    if (owns(&table, member, sgm_float_kind))
        *static_cast<float*>(table.members[member]) = value;
    else
        sgm_member_table_attach_as(&table, member, sgm_create_float(value), sgm_float_kind);
}

} // namespace qlx
