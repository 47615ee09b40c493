/*
 * Decodes the tag block of each pipeline kind and wires the attached children into a vocoder
 * configuration. A create function checks the block's size against its layout version and fills
 * the settings. Later configure_children reads the timing from the format child, walks the
 * remaining children in file order as the settings dictate, and builds the vocoder. The order of
 * the next calls is therefore part of the file format, and a flag that disagrees with the file
 * shifts the children after it.
 */
#include "engine/vocoder/intern/pipeline_kinds.h"

#include "engine/inference/byte_reader.h"
#include "engine/inference/data_components.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/intern/spectrum_generator.h"

namespace nhv {
namespace {

constexpr const char* pipeline_file = "intern/pipeline";

// Children after the format, taken in file order; a position past the end gives null.
class child_cursor {
public:
    explicit child_cursor(const hnni::component& owner) : m_owner(owner) {}

    template <typename T>
    T* next()
    {
        // The position moves on even when the result is null, whether the child is absent or of
        // another type. Later children keep their places, and the final position tells how many
        // the settings asked for.
        const std::size_t at = m_position++;
        return at < m_owner.m_children.size() ? dynamic_cast<T*>(m_owner.m_children[at].get()) : nullptr;
    }

    std::size_t position() const { return m_position; }

private:
    const hnni::component& m_owner;
    // Child 0 is the format, which configure_timing reads.
    std::size_t m_position = 1;
};

// The tag settings both kinds hand their vocoder alike.
template <typename Settings>
void take_shared_settings(vocoder_parts& parts, const Settings& s, float sample_rate)
{
    parts.num_bands = s.num_bands;
    parts.log_srcgen_param = s.log_srcgen_param;
    parts.log_noise_gain = s.log_noise_gain;
    // This comes from the format child, not the tag, so configure_timing has to run first.
    parts.sample_rate = sample_rate;
    parts.srcnet_flag = s.srcnet_flag;
}

} // namespace

bool pipeline::configure_timing(int line)
{
    m_format = m_children.empty() ? nullptr : dynamic_cast<qlslab::vocoder_format*>(m_children.front().get());
    if (m_format == nullptr) {
        // Raising the failure and catching it on the spot lets the caller see a missing format as
        // false instead of an exception.
        try {
            fail_check(pipeline_file, line, "configure_children", "cfg.format");
        } catch (const check_failure&) {
            return false;
        }
    }
    m_frame_period = m_format->frame_period();
    m_sample_rate = static_cast<float>(m_format->sample_rate());
    m_hop_size = hop_size_of(m_sample_rate, m_frame_period);
    return true;
}

std::unique_ptr<pipeline_nhv> pipeline_nhv::create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version)
{
    // Indexed by version, so the range test has to come before the lookup. Version 1 is two floats
    // and four flag bytes, 12 in all; version 2 adds a leading band count and a trailing flag for
    // 17, and version 3 one more flag for 18.
    static constexpr int sizes[] = {0, 12, 17, 18};
    if (version < 1 || version > 3 || size != sizes[version])
        return nullptr;
    settings s;
    int at = 0;
    // Version 1 has no band count, so its floats start at byte 0 and the default of 8 bands
    // stands; later versions shift the shared fields by 4.
    if (version >= 2) {
        s.num_bands = hnni::bytes::read_i32(data);
        at = 4;
    }
    s.log_srcgen_param = hnni::bytes::read_f32(data + at);
    s.log_noise_gain = hnni::bytes::read_f32(data + at + 4);
    s.has_rdnet = data[at + 8] != 0;
    s.has_filter_common = data[at + 9] != 0;
    s.has_srcnet = data[at + 10] != 0;
    s.has_postnet = data[at + 11] != 0;
    // Settings that a version does not carry keep their defaults: srcnet_flag stays false in
    // version 1, and srcnet_on_filtered stays true before version 3.
    if (version >= 2)
        s.srcnet_flag = data[16] != 0;
    if (version == 3)
        s.srcnet_on_filtered = data[17] != 0;
    return std::make_unique<pipeline_nhv>(owner, s);
}

bool pipeline_nhv::configure_children()
{
    // The old vocoder borrows the children, so it goes before they are read again. Whenever this
    // method returns false no vocoder is left, and proc needs one.
    m_vocoder.reset();
    if (!configure_timing(85))
        return false;
    vocoder_nhv::config cfg;
    cfg.format = m_format;
    child_cursor children(*this);
    if (m_settings.has_rdnet)
        cfg.rdnet = children.next<hnni::module>();
    if (m_settings.has_filter_common)
        cfg.filter_common = children.next<hnni::module>();
    cfg.ltvfilter_h = children.next<ltvfilter_base>();
    cfg.ltvfilter_n = children.next<ltvfilter_base>();
    // The two scalers are stored once, even when both networks are present and share them.
    if (m_settings.has_srcnet || m_settings.has_postnet) {
        cfg.upscaler = children.next<hnni::module>();
        cfg.downscaler = children.next<hnni::module>();
    }
    if (m_settings.has_srcnet) {
        cfg.srcnet = children.next<qlslab::noncausal_wavenet>();
        cfg.srcnet_out = children.next<hnni::module>();
    }
    if (m_settings.has_postnet) {
        cfg.postnet = children.next<qlslab::noncausal_wavenet>();
        cfg.postnet_out = children.next<hnni::module>();
    }
    // The settings call for more children than the file holds.
    if (children.position() > m_children.size())
        return false;
    take_shared_settings(cfg, m_settings, m_sample_rate);
    cfg.srcnet_on_filtered = m_settings.srcnet_on_filtered;
    return build(cfg);
}

std::unique_ptr<pipeline_nhnt> pipeline_nhnt::create(hnni::backend* owner, const unsigned char* data, int size,
                                                     int version)
{
    // Version 1 is 14 bytes: a band count, two floats and two flags. Version 2 appends the bias as
    // a float at byte 14, making 18; without it the bias stays at 1.
    if (size != (version == 1 ? 14 : 18) || version < 1 || version > 2)
        return nullptr;
    settings s;
    s.num_bands = hnni::bytes::read_i32(data);
    s.log_srcgen_param = hnni::bytes::read_f32(data + 4);
    s.log_noise_gain = hnni::bytes::read_f32(data + 8);
    s.has_rdnet = data[12] != 0;
    s.srcnet_flag = data[13] != 0;
    if (version == 2)
        s.subharmonics_bias = hnni::bytes::read_f32(data + 14);
    return std::make_unique<pipeline_nhnt>(owner, s);
}

bool pipeline_nhnt::configure_children()
{
    m_vocoder.reset();
    if (!configure_timing(195))
        return false;
    vocoder_nhnt::config cfg;
    cfg.format = m_format;
    child_cursor children(*this);
    if (m_settings.has_rdnet)
        cfg.rdnet = children.next<hnni::module>();
    // Apart from rdnet these children are all mandatory, so with the format the file needs at
    // least 12, or 13 with rdnet.
    cfg.filter_common = children.next<hnni::module>();
    cfg.filter_gen = children.next<spectrum_generator>();
    cfg.subharmonics = children.next<hnni::comp_vector>();
    cfg.subharmonics_gen = children.next<hnni::module>();
    cfg.ltvfilter_h = children.next<ltvfilter_base>();
    cfg.ltvfilter_n = children.next<ltvfilter_base>();
    cfg.ltvfilter_s = children.next<ltvfilter_base>();
    cfg.upscaler = children.next<hnni::module>();
    cfg.downscaler = children.next<hnni::module>();
    cfg.srcnet = children.next<qlslab::noncausal_wavenet>();
    cfg.srcnet_out = children.next<hnni::module>();
    // A position equal to the child count means that exactly all were used; only a larger one is a
    // shortage.
    if (children.position() > m_children.size())
        return false;
    take_shared_settings(cfg, m_settings, m_sample_rate);
    cfg.subharmonics_bias = m_settings.subharmonics_bias;
    return build(cfg);
}

} // namespace nhv
