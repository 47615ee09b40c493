/*
 * Turns voice frames into sound: a frame is brought to the dense form, given the running phase and
 * fed to a streaming synthesizer, whose samples are then read back without its delay. The codec
 * links the flat and dense forms and the envelope functions link dense and compact, so flat and
 * compact have no direct path. Rendering and reading share the sample counters, which must move
 * together. A stream is rendered, finished and drained, and restart_output opens the next one.
 */
#include "engine/synth/vocoder.h"

#include "engine/signal/fast_math.h"
#include "engine/signal/frame.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/layers.h"
#include "engine/signal/options.h"
#include "engine/signal/stream_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace qlx {

namespace {

constexpr int synth_capacity = 32768;
// This is only the delay asked for; the constructor goes by the one the synthesizer reports.
constexpr int leading_delay = 2048;
// Member slots of a compact frame: the spacing of its envelope samples in Hz, and the samples.
constexpr int compact_envelope_spacing = 16;
constexpr int compact_envelope_values = 17;

sgm_member_table* build_configuration(const vocoder::settings& s)
{
    sgm_member_table* table = sgm_create_member_table(12);
    auto put_int = [table](int index, std::int32_t value) {
        sgm_member_table_attach_as(table, index, sgm_create_int(value), sgm_int_kind);
    };
    auto put_float = [table](int index, double value) {
        sgm_member_table_attach_as(table, index, sgm_create_float(static_cast<float>(value)), sgm_float_kind);
    };
    // A stream has no fixed length, so the count stays 0 here; to_frame_sequence sets a real one
    // on its own copy.
    put_int(SGM_CFG_FRAME_COUNT, 0);
    put_float(SGM_CFG_FRAME_PERIOD, s.frame_period);
    put_int(SGM_CFG_MAX_HARMONICS, s.harmonic_limit);
    put_int(SGM_CFG_MODULATION_HARMONICS, s.harmonics_per_noise_channel);
    put_int(SGM_CFG_ENVELOPE_SIZE, s.noise_spectrum_bins);
    put_float(SGM_CFG_NYQUIST, s.nyquist_frequency);
    put_int(SGM_CFG_CHANNEL_COUNT, s.band_count);
    float* edges = sgm_create_float_array(static_cast<int>(s.band_edges.size()));
    std::transform(s.band_edges.begin(), s.band_edges.end(), edges,
                   [](double e) { return static_cast<float>(e); });
    sgm_member_table_attach_as(table, SGM_CFG_CHANNEL_EDGES, edges, sgm_float_array_kind);
    put_int(SGM_CFG_SPECTRUM_SIZE, s.spectrum_bins);
    put_float(SGM_CFG_HIGHPASS_SCALE, s.highpass_scale);
    return table;
}

bool is_power_of_two(int n)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 1024 & 1023 is 0, 1025 & 1024
    // is not. A size of 1 is refused as well.
    return n >= 2 && (n & (n - 1)) == 0;
}

// The codec's transforms need power-of-two sizes and no more coefficients than spectrum bins.
sgm_vector_coder* create_codec(const sgm_member_table* configuration, const vocoder::settings& s)
{
    // The default 1025 bins give 1024, which passes, and the default 64 coefficients fit under it.
    const int half = s.spectrum_bins - 1;
    if (!is_power_of_two(half) || !is_power_of_two(s.codec_coefficients) || s.codec_coefficients > half
        || s.codec_bands < 1)
        return nullptr;
    return sgm_create_vector_coder(configuration, s.codec_coefficients, s.codec_bands);
}

// Values in one flat encoding vector: voicing, f0, Rd, the spectrum points and the bands.
int coded_length(const sgm_vector_coder& codec)
{
    return codec.mel_points + codec.band_count + 3;
}

// The members the encoder reads, in the sizes it reads them.
bool encodable(const sgm_member_table* frame, int envelope_size, int spectrum_bins)
{
    const float* f0 = sgm_member_float(frame, SGM_FRM_F0);
    const auto* noise = static_cast<const sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    if (f0 == nullptr || noise == nullptr || noise->envelope_size < envelope_size)
        return false;
    // An unvoiced frame needs neither envelope nor shape value. The negated test also sends a NaN
    // pitch this way.
    if (!(*f0 > 0.0f))
        return true;
    const float* envelope = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
    return sgm_member_float(frame, SGM_FRM_RD) != nullptr && envelope != nullptr
           && sgm_float_array_length(envelope) >= spectrum_bins;
}

sgm_frame& as_sgm(vocoder_frame& frame)
{
    // The cast checks nothing at run time, so callers must first rule out flat frames, by
    // check_convertible or by the block's encoding.
    return static_cast<sgm_frame&>(frame);
}

} // namespace

vocoder::vocoder(const settings& configuration)
    : m_settings(configuration), m_configuration(build_configuration(configuration))
{
    sgm_synth_options* options = sgm_create_synth_options(static_cast<float>(m_settings.sample_rate));
    options->fast_harmonics = 1;
    m_synth = sgm_create_stream_synth(options, m_configuration, synth_capacity);
    sgm_delete_synth_options(options);
    // The destructor does not run when a constructor throws, so the configuration has to be
    // released by hand here.
    if (m_synth == nullptr) {
        sgm_delete_member_table(m_configuration);
        throw std::runtime_error("vocoder: the synthesizer refused its configuration");
    }
    // Both counters take the delay the call returns: m_discard is used up as samples are dropped,
    // while m_latency keeps the full amount for finish.
    m_discard = std::max(0, sgm_stream_synth_set_latency(m_synth, leading_delay));
    m_latency = m_discard;
    sgm_stream_synth_set_threaded(m_synth, 0);
    m_codec = create_codec(m_configuration, m_settings);
    reserve_scratch();
}

// The transforms' buffers hold a spectrum and the source's harmonics down to the lowest pitch
// sung, so that a phrase that falls lower than it began still transforms without allocating.
void vocoder::reserve_scratch()
{
    constexpr double lowest_pitch = 20.0;
    const auto bins = static_cast<std::size_t>(std::max(0, m_settings.spectrum_bins));
    // At the default 22050 Hz this is room for 1102 harmonics; the upper clamp keeps an extreme
    // setting from reserving without bound.
    const auto harmonics = static_cast<std::size_t>(std::clamp(m_settings.nyquist_frequency / lowest_pitch, 0.0, 1e5));
    for (auto* buffer : {&m_scratch.harmonics, &m_scratch.spectrum})
        buffer->reserve(harmonics);
    for (auto* buffer : {&m_scratch.levels, &m_scratch.warped, &m_snapshot.frequencies, &m_snapshot.levels})
        buffer->reserve(bins);
}

vocoder::~vocoder()
{
    sgm_delete_member_table(m_configuration);
    sgm_delete_stream_synth(m_synth);
    sgm_delete_vector_coder(m_codec);
}

std::unique_ptr<vocoder_frame> vocoder::make_frame(int encoding) const
{
    if (encoding == encoding_flat) {
        auto frame = std::make_unique<encoding_frame>();
        frame->first_size = m_settings.codec_coefficients;
        frame->second_size = m_settings.codec_bands;
        const auto coefficients = static_cast<std::size_t>(std::max(0, m_settings.codec_coefficients));
        const auto bands = static_cast<std::size_t>(std::max(0, m_settings.codec_bands));
        // Inserting at the end leaves whatever a new encoding_frame already holds in front of
        // these defaults.
        frame->values.insert(frame->values.end(), coefficients, -12.0f);
        frame->values.insert(frame->values.end(), bands, 1.0f);
        return frame;
    }
    sgm_member_table* table = sgm_create_frame(0, m_settings.band_count, m_settings.harmonics_per_noise_channel,
                                               m_settings.noise_spectrum_bins);
    sgm_member_table_remove(table, SGM_FRM_HARMONICS);
    sgm_member_table_attach_as(table, SGM_FRM_RD, sgm_create_float(1.0f), sgm_float_kind);
    // New compact and dense frames get the same members; only this flag tells them apart.
    return std::make_unique<sgm_frame>(table, encoding == encoding_compact);
}

std::unique_ptr<encoding_frame> vocoder::make_encoding_frame(const std::vector<float>& values) const
{
    std::unique_ptr<vocoder_frame> made = make_frame(encoding_flat);
    // The downcast holds because make_frame builds an encoding_frame for encoding_flat. Of that
    // frame only the two sizes survive, since the values are replaced whole; their length is
    // checked later, in decode.
    std::unique_ptr<encoding_frame> frame(static_cast<encoding_frame*>(made.release()));
    frame->values = values;
    return frame;
}

std::unique_ptr<encoding_frame> vocoder::frame_from_acoustic(const acoustic_frame& frame) const
{
    if (frame.size() <= 0)
        return nullptr;
    return make_encoding_frame(frame.values);
}

vocoder_frame* vocoder::convert_frame(vocoder_frame* frame, int target, bool in_place) const
{
    if (frame == nullptr)
        return nullptr;
    const int source = frame->get_encoding();
    // Flat and signal-model frames are different classes, so a dense frame cannot become flat
    // where it stands. The caller then holds two frames, the untouched original and the new one.
    // Flat to dense in place falls through to check_convertible and throws.
    if (!in_place || (source == encoding_dense && target == encoding_flat))
        return converted_copy(*frame, target).release();
    check_convertible(source, target);
    convert_sgm(as_sgm(*frame), target);
    return frame;
}

std::unique_ptr<vocoder_frame> vocoder::converted_copy(const vocoder_frame& frame, int target) const
{
    const int source = frame.get_encoding();
    if (source == encoding_dense && target == encoding_flat)
        return encode(static_cast<const sgm_frame&>(frame));
    if (source == encoding_flat && target == encoding_dense)
        return decode(static_cast<const encoding_frame&>(frame));
    // Checked before cloning. A frame already in the target form is refused too, so callers
    // compare encodings first, as render_frame does.
    check_convertible(source, target);
    std::unique_ptr<vocoder_frame> copy(frame.clone());
    convert_sgm(as_sgm(*copy), target);
    return copy;
}

std::unique_ptr<encoding_frame> vocoder::encode(const sgm_frame& frame) const
{
    if (m_codec == nullptr || !encodable(frame.members, m_codec->envelope_size, m_settings.spectrum_bins))
        throw conversion_not_implemented();
    // The library returns a plain allocated array, which is copied into the frame and then
    // released with free.
    float* coded = sgm_frame_to_vector(m_codec, frame.members);
    auto made = make_encoding_frame(std::vector<float>(coded, coded + coded_length(*m_codec)));
    std::free(coded);
    // Cloned rather than shared, so that the source and the new frame each own their acoustic
    // data.
    if (frame.acoustic)
        made->acoustic.reset(frame.acoustic->clone());
    return made;
}

std::unique_ptr<sgm_frame> vocoder::decode(const encoding_frame& frame) const
{
    // The codec reads through a bare pointer and cannot see the vector's length, so a short vector
    // must be stopped here; a longer one passes.
    if (m_codec == nullptr || frame.values.size() < static_cast<std::size_t>(coded_length(*m_codec)))
        throw conversion_not_implemented();
    sgm_member_table* table = sgm_frame_from_vector_source(m_codec, frame.values.data());
    sgm_member_table_remove(table, SGM_FRM_HARMONICS);
    auto made = std::make_unique<sgm_frame>(table, false);
    if (frame.acoustic)
        made->acoustic.reset(frame.acoustic->clone());
    return made;
}

// Between the two signal-model forms only; the flat encoding goes through the codec.
void vocoder::check_convertible(int source, int target)
{
    if (!((source == encoding_compact && target == encoding_dense)
          || (source == encoding_dense && target == encoding_compact)))
        throw conversion_not_implemented();
}

void vocoder::convert_sgm(sgm_frame& frame, int target) const
{
    // Set before the voicing test: an unvoiced frame has no envelope to convert and changes form
    // by this flag alone.
    frame.first_kind = target == encoding_compact;
    const float* f0 = sgm_member_float(frame.members, SGM_FRM_F0);
    if (f0 == nullptr || !(*f0 > 0.0f))
        return;
    const int bins = m_settings.spectrum_bins;
    if (target == encoding_compact) {
        compact_envelope(*frame.members, bins, m_settings.nyquist_frequency);
        return;
    }
    const float* compact = sgm_member_float_array(frame.members, compact_envelope_values);
    const float* spacing = sgm_member_float(frame.members, compact_envelope_spacing);
    if (compact != nullptr && spacing != nullptr)
        frame.set_member11(expand_harmonic_envelope(compact, sgm_float_array_length(compact), bins, *spacing,
                                                    m_settings.nyquist_frequency));
    // The samples and spacing go only after the expansion has read them; both pointers must not be
    // used past this point.
    sgm_member_table_remove(frame.members, compact_envelope_spacing);
    sgm_member_table_remove(frame.members, compact_envelope_values);
}

std::unique_ptr<vocoder_block> vocoder::make_block(int encoding, int count) const
{
    auto block = std::make_unique<vocoder_block>();
    block->frame_period = m_settings.frame_period;
    block->encoding = encoding;
    for (int i = 0; i < count; ++i)
        block->frames.push_back(make_frame(encoding));
    return block;
}

std::unique_ptr<vocoder_block> vocoder::block_from_acoustic(const acoustic_block& source) const
{
    auto block = std::make_unique<vocoder_block>();
    block->frame_period = source.frame_period;
    block->encoding = encoding_flat;
    // For an acoustic frame without values, frame_from_acoustic gives null, and that null is what
    // push_frame receives.
    for (int i = 0; i < source.size(); ++i)
        block->push_frame(frame_from_acoustic(*source.frame_at(i)).release());
    return block;
}

std::unique_ptr<ranged_vocoder_block> vocoder::ranged_block_from_acoustic(const ranged_acoustic_block& source) const
{
    auto block = std::make_unique<ranged_vocoder_block>(source.size(), source.range_begin, source.range_end,
                                                        source.frame_period);
    block->encoding = encoding_flat;
    // Indexes stay absolute: with a range of 10 to 13, slots 10, 11 and 12 are filled and the rest
    // of the block's size is left alone.
    for (int i = source.range_begin; i < source.range_end; ++i)
        block->place(i, frame_from_acoustic(*source.frame_at(i)).release());
    return block;
}

vocoder_block* vocoder::convert_block(vocoder_block& block, int target, bool in_place) const
{
    // In place to the flat encoding would leave signal-model frames in a block claiming it.
    if (in_place && (block.encoding == encoding_flat || target == encoding_flat))
        throw conversion_not_implemented();
    if (in_place) {
        block.encoding = target;
        for (auto& frame : block.frames)
            convert_frame(frame.get(), target, true);
        return &block;
    }
    auto converted = std::make_unique<vocoder_block>();
    converted->frame_period = block.frame_period;
    converted->encoding = target;
    std::vector<float> pitch;
    std::vector<float> shape;
    // Pitch and shape are taken from the source frames, before conversion, because the flat result
    // needs them as contours over the whole block.
    for (auto& frame : block.frames) {
        pitch.push_back(static_cast<float>(frame->f0()));
        shape.push_back(static_cast<float>(frame->source_parameter()));
        converted->push_frame(converted_copy(*frame, target).release());
    }
    // Flat frames carry a continuous pitch and shape even where the source reads 0: pitches 0,
    // 200, 0, 220 become 200, 200, 210, 220. Slots 1 and 2 are f0 and Rd in the coded layout; the
    // voicing in slot 0 is not touched, so unvoiced frames can still be told apart.
    if (target == encoding_flat && block.encoding != encoding_flat) {
        fill_contour_gaps(pitch, 0.0f);
        fill_contour_gaps(shape, 0.0f);
        for (std::size_t i = 0; i < converted->frames.size(); ++i) {
            auto& values = static_cast<encoding_frame&>(*converted->frames[i]).values;
            values[1] = pitch[i];
            values[2] = shape[i];
        }
    }
    return converted.release();
}

ranged_vocoder_block* vocoder::convert_ranged_block(ranged_vocoder_block& block, int target, bool in_place) const
{
    // Two jobs are supported: signal-model frames change form in place, and flat frames are
    // converted into a new block. In the second, a frame gets through only when the target is
    // dense, since converted_copy refuses the others.
    if (in_place && block.encoding != encoding_flat && target != encoding_flat) {
        block.encoding = target;
        // Slots that hold no frame do no harm, because convert_frame returns at once on null.
        for (auto& frame : block.frames)
            convert_frame(frame.get(), target, true);
        return &block;
    }
    if (in_place || block.encoding != encoding_flat)
        throw conversion_not_implemented();
    auto converted = std::make_unique<ranged_vocoder_block>(block.size(), block.range_begin, block.range_end,
                                                            block.frame_period);
    converted->encoding = target;
    for (int i = block.range_begin; i < block.range_end; ++i)
        converted->place(i, convert_frame(block.frame_at(i), target, false));
    return converted.release();
}

sgm_frame_sequence* vocoder::to_frame_sequence(const vocoder_block& block) const
{
    if (block.encoding == encoding_flat)
        throw conversion_not_implemented();
    // The frame count is set on a copy so that the vocoder's own configuration, which the codec
    // and synthesizer were built from, keeps its 0.
    sgm_member_table* configuration = sgm_copy_member_table(m_configuration);
    sgm_member_table_attach_as(configuration, SGM_CFG_FRAME_COUNT, sgm_create_int(block.size()), sgm_int_kind);
    sgm_frame_sequence* sequence = sgm_create_frame_sequence(configuration, 0);
    sgm_delete_member_table(configuration);
    for (int i = 0; i < block.size(); ++i)
        sequence->frames[i] = sgm_copy_member_table(as_sgm(*block.frames[static_cast<std::size_t>(i)]).members);
    return sequence;
}

void vocoder::render_frame(const vocoder_frame& frame)
{
    std::unique_ptr<vocoder_frame> converted;
    const vocoder_frame* dense = &frame;
    if (frame.get_encoding() != encoding_dense) {
        converted = converted_copy(frame, encoding_dense);
        dense = converted.get();
    }
    // A dense frame is not copied: its own member table goes to the phase step and the
    // synthesizer.
    sgm_member_table* table = static_cast<const sgm_frame*>(dense)->members;
    // The frame gets the phase reached by the frames before it; its own advance is added
    // afterwards, for the next one. At 150 Hz a 5 ms frame advances 0.75 turn, 4.71 rad, which
    // wraps to -1.57 when starting from 0.
    sgm_frame_advance_phase(table, static_cast<float>(m_phase));
    m_phase += m_settings.frame_period * 2.0 * std::numbers::pi * frame.f0();
    if (m_phase > std::numbers::pi)
        m_phase -= 2.0 * std::numbers::pi;
    // The synthesizer reports only what is waiting, so the growth across the call is what this
    // frame produced. No read may come between the two queries.
    const int before = sgm_stream_synth_available(m_synth);
    sgm_stream_synth_process(m_synth, table);
    m_produced += sgm_stream_synth_available(m_synth) - before;
}

void vocoder::finish()
{
    // The type's maximum marks a stream that is still open; restart_output puts it back.
    if (m_end != std::numeric_limits<std::int64_t>::max())
        return;
    // Fixed before the silence is rendered, as render_frame raises m_produced. The delay is added
    // because discarded samples count as taken: with 22050 produced and a delay of 2048 the end is
    // 24098, of which 2048 are dropped and 22050 heard.
    m_end = m_produced + m_latency;
    const std::unique_ptr<vocoder_frame> silence = make_frame(encoding_dense);
    // A hop that yields no sample (a frame period below one sample) would never get there.
    for (std::int64_t last = -1; m_produced < m_end && m_produced != last;) {
        last = m_produced;
        render_frame(*silence);
    }
}

int vocoder::available() const
{
    // Samples still to be discarded are waiting too but must not be promised: 3000 waiting with
    // 2048 to discard gives 952. Until the delay has filled, the difference is negative and reads
    // as 0.
    const std::int64_t ready = std::min<std::int64_t>(sgm_stream_synth_available(m_synth), m_end - m_taken);
    return static_cast<int>(std::max<std::int64_t>(0, ready - m_discard));
}

bool vocoder::discard_leading()
{
    // The count drops only after a successful read, so a call that runs dry resumes where it
    // stopped on the next one. Dropped samples are added to m_taken, as the end set by finish
    // includes them.
    for (; m_discard > 0; --m_discard) {
        float dropped = 0.0f;
        if (sgm_stream_synth_read(m_synth, &dropped) == 0)
            return false;
        ++m_taken;
    }
    return m_taken < m_end;
}

int vocoder::read_sample(float& out)
{
    return read_samples(&out, 1);
}

int vocoder::read_sample_pair(float& harmonic, float& noise)
{
    return read_sample_pairs(&harmonic, &noise, 1);
}

int vocoder::readable(int n) const
{
    // The minimum is taken in 64 bits because an open stream's remainder does not fit an int; the
    // result is no larger than n.
    return static_cast<int>(std::min<std::int64_t>(n, m_end - m_taken));
}

int vocoder::read_samples(float* out, int n)
{
    if (!discard_leading())
        return 0;
    const int read = sgm_stream_synth_read_many(m_synth, out, readable(n));
    m_taken += read;
    return read;
}

int vocoder::read_sample_pairs(float* harmonic, float* noise, int n)
{
    if (!discard_leading())
        return 0;
    // A pair is one sample of the stream and counts once in m_taken, so split and mixed reads may
    // alternate.
    const int read = sgm_stream_synth_read_split_many(m_synth, harmonic, noise, readable(n));
    m_taken += read;
    return read;
}

int vocoder::output_latency() const
{
    return sgm_stream_synth_latency(m_synth);
}

void vocoder::restart_output()
{
    // The counters describe the synthesizer's content and have to be reset along with it, or the
    // next finish would place the end wrongly. m_phase is left alone, so the next frame continues
    // from the phase reached.
    sgm_stream_synth_reset(m_synth);
    m_discard = std::max(0, output_latency());
    m_latency = m_discard;
    m_produced = 0;
    m_taken = 0;
    m_end = std::numeric_limits<std::int64_t>::max();
}

std::vector<float> expand_harmonic_envelope(const float* x, int count, int bins, double spacing, double top)
{
    std::vector<float> out(static_cast<std::size_t>(std::max(0, bins)), 0.0f);
    if (bins <= 0)
        return out;
    // Bins per compact sample: 1000 bins over 20000 Hz with samples 100 Hz apart give 5. A zero
    // top makes this infinite or NaN, which the test below turns into a plain tail.
    const double step = bins * (spacing / top);
    int end = 0;
    if (step > 0.0 && std::isfinite(step)) {
        // Round i fills the bins between samples i - 1 and i, which lie at i and i + 1 spacings;
        // with a step of 5, round 2 fills bins 10 to 14. The last sample serves only as the outer
        // neighbour, so the tail starts at the one before it.
        for (int i = 1; i < count - 1; ++i) {
            // The first round has no sample on its left and repeats x[0] at 0 Hz; it also starts
            // at bin 0, so the bins below the first sample are covered.
            const double h = x[i == 1 ? 0 : i - 2];
            const double l = x[i - 1];
            const double o = x[i];
            const double q = x[i + 1];
            const double ceiling = std::max({h, l, o, q});
            const int begin = i == 1 ? 0 : static_cast<int>(std::min<double>(i * step, bins));
            // Limited as a double before the cast, since a huge product would not fit an int. The
            // next round computes its begin by the same formula, so rounds leave neither gap nor
            // overlap.
            end = static_cast<int>(std::min<double>((i + 1) * step, bins));
            for (int j = begin; j < end; ++j) {
                const double f = (j * top / bins - i * spacing) / spacing;
                // The cubic through four evenly spaced samples: f = 0 gives l, f = 1 gives o, and
                // f = -1 and 2 give h and q. It can swing above all four between them, which the
                // ceiling cuts off; dips below are kept.
                const double v = l + f * (o - h / 3 - q / 6 - l / 2) + f * f * (h / 2 + o / 2 - l)
                               + f * f * f * (-h / 6 - o / 2 + q / 6 + l / 2);
                out[static_cast<std::size_t>(j)] = static_cast<float>(std::min(v, ceiling));
            }
            if (end >= bins)
                break;
        }
    }
    // With no interval filled the tail falls from the first sample's level.
    float previous = end > 0 ? out[static_cast<std::size_t>(end - 1)] : (count > 0 ? x[0] : -100.0f);
    for (int j = end; j < bins; ++j) {
        // Falls by 1 per bin down to a floor of -100: from -98.5 the next bins are -99.5, -100,
        // -100.
        previous = previous >= -99.0f ? previous - 1.0f : -100.0f;
        out[static_cast<std::size_t>(j)] = previous;
    }
    return out;
}

void compact_envelope(sgm_member_table& frame, int bins, double top)
{
    const float* f0 = sgm_member_float(&frame, SGM_FRM_F0);
    const float* dense = sgm_member_float_array(&frame, SGM_FRM_VT_ENVELOPE);
    const float* phases = sgm_member_float_array(&frame, SGM_FRM_SOURCE_PHASE);
    if (f0 == nullptr || !(*f0 > 0.0f) || dense == nullptr)
        return;
    // Never read past the envelope the frame really holds.
    const int n = std::min(bins, sgm_float_array_length(dense));
    if (n < 2)
        return;
    const float spacing = *f0 * 0.33333334f;
    // Three samples per harmonic, a third of the pitch apart: at 200 Hz, 30 source phases give 90
    // samples reaching 6000 Hz. Without source phases the sample array is empty.
    const int count = 3 * (phases != nullptr ? sgm_float_array_length(phases) : 0);
    float* samples = sgm_create_float_array(count);
    for (int i = 0; i < count; ++i) {
        // Position of the sample in bins: at 200 Hz, the third sample with 1025 bins over 22050 Hz
        // falls at 9.30, so it mixes bins 9 and 10 with weight 0.30 on the latter.
        const double d = n / top * ((i + 1) * spacing);
        int k = static_cast<int>(std::clamp(d, 0.0, static_cast<double>(n)));
        // k + 1 must stay inside the envelope. Past the top, the weight limited to 1 then yields
        // the last bin's value instead of extrapolating.
        if (k >= n - 1)
            k = n - 2;
        samples[i] = static_cast<float>(dense[k] + std::min(d - k, 1.0) * (dense[k + 1] - dense[k]));
    }
    sgm_member_table_attach_as(&frame, compact_envelope_spacing, sgm_create_float(spacing), sgm_float_kind);
    sgm_member_table_attach_as(&frame, compact_envelope_values, samples, sgm_float_array_kind);
    // Removed last, because dense points into this member while the samples are computed.
    sgm_member_table_remove(&frame, SGM_FRM_VT_ENVELOPE);
}

void fill_contour_gaps(std::vector<float>& values, float gap)
{
    const int c = static_cast<int>(values.size());
    std::vector<float> knot_x{0.0f};
    std::vector<float> knot_y{0.0f};
    for (int j = 0; j < c; ++j) {
        // Two comparisons instead of != because NaN fails both and so counts as a gap, where !=
        // would accept it as a value.
        if (values[static_cast<std::size_t>(j)] < gap || values[static_cast<std::size_t>(j)] > gap) {
            knot_x.push_back(static_cast<float>(j));
            knot_y.push_back(values[static_cast<std::size_t>(j)]);
        }
    }
    // The knot at 0 was a placeholder and now takes the first real value, which holds the start
    // level. Without real values it stays 0, and the whole contour becomes 0.
    if (knot_y.size() > 1)
        knot_y[0] = knot_y[1];
    // A closing knot one past the last index repeats the last real value, so trailing gaps hold
    // it.
    knot_x.push_back(static_cast<float>(c));
    knot_y.push_back(knot_y.back());
    if (c < 2) {
        if (c == 1)
            values[0] = knot_y[0];
        return;
    }
    // Comes to 1 apart from rounding, so the queries fall on the indexes themselves.
    const float unit = static_cast<float>((c - 1) * (1.0 / (c - 1)));
    std::vector<float> queries(values.size());
    for (int j = 0; j < c; ++j)
        queries[static_cast<std::size_t>(j)] = static_cast<float>(j) * unit;
    float* filled = dsp_interp_linear(knot_x.data(), knot_y.data(), static_cast<int>(knot_x.size()), queries.data(), c);
    std::copy_n(filled, c, values.begin());
    std::free(filled);
}

std::vector<float> log_contour_deviation(const float* values, int count, float half_width)
{
    std::vector<float> filled(values, values + std::max(count, 0));
    // Filled before averaging, as zeros would drag the average down around each gap. A value of
    // 220 over an average of 200 then gives ln 1.1, about 0.095, and a level contour gives about
    // 0.
    fill_contour_gaps(filled, 0.0f);
    float* smoothed = dsp_moving_average(filled.data(), count, half_width);
    std::vector<float> deviation(filled.size());
    for (std::size_t i = 0; i < filled.size(); ++i)
        deviation[i] = dsp_fast_log(filled[i] / smoothed[i]);
    std::free(smoothed);
    return deviation;
}

} // namespace qlx
