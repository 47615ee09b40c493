#include "engine/voicedb/types/vocoder_frame.h"

#include "engine/signal/frame.h"

#include <cmath>

namespace qlx {
namespace {

std::vector<float> array_values(const sgm_member_table* table, int member)
{
    const float* array = sgm_member_float_array(table, member);
    if (array == nullptr)
        return {};
    return {array, array + sgm_float_array_length(array)};
}

void attach_array(sgm_member_table* table, int member, const std::vector<float>& values)
{
    float* array = sgm_create_float_array(static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), array);
    sgm_member_table_attach_as(table, member, array, sgm_float_array_kind);
}

} // namespace

vocoder_frame::vocoder_frame(const vocoder_frame& other)
    : frame_base(), acoustic(other.acoustic ? other.acoustic->clone() : nullptr)
{
}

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
    const int count = std::min(channels->envelope_size, static_cast<int>(levels.size()));
    auto* waveform = static_cast<sgm_waveform*>(sgm_member_table_get(members, SGM_FRM_WAVEFORM));
    float new_max = -100.0f;
    float old_max = -100.0f;
    for (int i = 0; i < count; ++i) {
        old_max = std::max(old_max, channels->envelope[i] * 0.2303f);
        new_max = std::max(new_max, levels[static_cast<size_t>(i)] * 0.2303f);
        channels->envelope[i] = levels[static_cast<size_t>(i)];
    }
    if (!rescale || waveform == nullptr || count < 1)
        return;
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
    sgm_member_table_attach_as(members, SGM_FRM_RD, sgm_create_float(value), sgm_float_kind);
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
    const auto* channels = static_cast<const sgm_noise*>(sgm_member_table_get(frame.members, SGM_FRM_NOISE));
    if (channels == nullptr || channels->envelope_size <= 0)
        return {};
    return {channels->envelope, channels->envelope + channels->envelope_size};
}

} // namespace qlx
