/*
 * Implements the records stored in a frame: harmonics, noise, waveform inserts and pulse
 * callbacks. Each kind has create, copy and delete functions, and the first three also have an
 * assign function that overwrites an existing record. Copying harmonics or noise creates a record
 * of the right size and then assigns into it. The kind constants hand the destroy and copy
 * functions of three records to the member table through untyped wrappers. Records own their
 * arrays, while a pulse callback merely borrows its user data.
 */
#include "engine/signal/frame.h"

#include "engine/signal/errors.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Counts below 0 are treated as 0, and one spare element keeps the allocation from being empty, so
// an empty record still has an array that can be freed.
float* zeroed_floats(int n)
{
    return static_cast<float*>(sgm_calloc(static_cast<size_t>(n > 0 ? n : 0) + 1, sizeof(float)));
}

void copy_floats(float* dst, const float* src, int n)
{
    // The test matters because a negative count cast to size_t would become a huge length.
    if (n > 0)
        std::memcpy(dst, src, sizeof(float) * static_cast<size_t>(n));
}

void destroy_harmonics(void* m) { sgm_delete_harmonics(static_cast<sgm_harmonics*>(m)); }
void* copy_harmonics(const void* m) { return sgm_copy_harmonics(static_cast<const sgm_harmonics*>(m)); }
void destroy_noise(void* m) { sgm_delete_noise(static_cast<sgm_noise*>(m)); }
void* copy_noise(const void* m) { return sgm_copy_noise(static_cast<const sgm_noise*>(m)); }
void destroy_waveform(void* m) { sgm_delete_waveform(static_cast<sgm_waveform*>(m)); }
void* copy_waveform(const void* m) { return sgm_copy_waveform(static_cast<const sgm_waveform*>(m)); }
} // namespace

// The initialisers are positional: destroy comes first, then copy. The wrappers restore the record
// type, so a member must be attached with the kind that matches it.
const sgm_member_kind sgm_harmonics_kind = {destroy_harmonics, copy_harmonics};
const sgm_member_kind sgm_noise_kind = {destroy_noise, copy_noise};
const sgm_member_kind sgm_waveform_kind = {destroy_waveform, copy_waveform};

sgm_harmonics* sgm_create_harmonics(int n)
{
    auto* h = static_cast<sgm_harmonics*>(sgm_malloc(sizeof(sgm_harmonics)));
    h->amplitudes = zeroed_floats(n);
    h->phases = zeroed_floats(n);
    h->count = n > 0 ? n : 0;
    return h;
}

// Overwrites dst and reuses its arrays when they are long enough. The count doubles as the known
// capacity: after going from 8 harmonics to 5, assigning 7 allocates again. Pointers into the old
// arrays become invalid whenever that happens.
void sgm_assign_harmonics(sgm_harmonics* dst, const sgm_harmonics* src)
{
    if (dst == src)
        return;
    if (dst->count < src->count) {
        std::free(dst->amplitudes);
        std::free(dst->phases);
        dst->amplitudes = zeroed_floats(src->count);
        dst->phases = zeroed_floats(src->count);
    }
    copy_floats(dst->amplitudes, src->amplitudes, src->count);
    copy_floats(dst->phases, src->phases, src->count);
    dst->count = src->count;
}

sgm_harmonics* sgm_copy_harmonics(const sgm_harmonics* src)
{
    sgm_harmonics* h = sgm_create_harmonics(src->count);
    sgm_assign_harmonics(h, src);
    return h;
}

void sgm_delete_harmonics(sgm_harmonics* h)
{
    if (h == nullptr)
        return;
    std::free(h->amplitudes);
    std::free(h->phases);
    std::free(h);
}

// For example, 4 radians is 0.64 turns, which rounds to 1, so the result is 4 - 6.283 = -2.283.
float sgm_wrap_phase(double p)
{
    const double two_pi = 2.0 * M_PI;
    return static_cast<float>(p - two_pi * std::round(p / two_pi));
}

void sgm_harmonics_advance_phase(sgm_harmonics* h, float x)
{
    for (int i = 0; i < h->count; ++i) {
        // Harmonic i runs at i + 1 times the fundamental: a shift of 0.5 moves the third harmonic
        // by 1.5 radians. Wrapping keeps the phases small, so repeated shifts do not eat up float
        // precision.
        const float sum = h->phases[i] + static_cast<float>(i + 1) * x;
        h->phases[i] = sgm_wrap_phase(sum);
    }
}

float* sgm_harmonics_power(const sgm_harmonics* h, int in_db)
{
    float* power = zeroed_floats(h->count);
    for (int i = 0; i < h->count; ++i) {
        // A sinusoid of amplitude A has mean power A * A / 2, so amplitude 1 gives 0.5, or about
        // -3.01 dB. Amplitude 0 gives minus infinity in dB. The caller frees the array.
        const float p = 0.5f * h->amplitudes[i] * h->amplitudes[i];
        power[i] = in_db ? 10.0f * std::log10(p) : p;
    }
    return power;
}

// Starts as near silence: the envelope sits at -120 dB and the channel levels at 1e-5. Each
// channel gets its own harmonics record, possibly empty, so code that walks the channels can use
// modulation[c] without a null test.
sgm_noise* sgm_create_noise(int channel_count, int modulation_harmonics, int envelope_size)
{
    auto* n = static_cast<sgm_noise*>(sgm_malloc(sizeof(sgm_noise)));
    n->channel_count = channel_count > 0 ? channel_count : 0;
    n->envelope_size = envelope_size > 0 ? envelope_size : 0;
    n->envelope = zeroed_floats(n->envelope_size);
    for (int i = 0; i < n->envelope_size; ++i)
        n->envelope[i] = -120.0f;
    n->level = zeroed_floats(n->channel_count);
    n->modulation = static_cast<sgm_harmonics**>(sgm_calloc(static_cast<size_t>(n->channel_count) + 1,
                                                             sizeof(sgm_harmonics*)));
    for (int c = 0; c < n->channel_count; ++c) {
        n->modulation[c] = sgm_create_harmonics(modulation_harmonics);
        n->level[c] = 1e-5f;
    }
    return n;
}

void sgm_assign_noise(sgm_noise* dst, const sgm_noise* src)
{
    if (dst == src)
        return;
    if (dst->envelope_size < src->envelope_size) {
        std::free(dst->envelope);
        dst->envelope = zeroed_floats(src->envelope_size);
    }
    copy_floats(dst->envelope, src->envelope, src->envelope_size);
    dst->envelope_size = src->envelope_size;

    // When channels are added, realloc keeps the existing records for reuse but leaves the new
    // slots undefined, so they must receive empty records before the assignment below.
    if (dst->channel_count < src->channel_count) {
        dst->level = static_cast<float*>(
            std::realloc(dst->level, sizeof(float) * (static_cast<size_t>(src->channel_count) + 1)));
        dst->modulation = static_cast<sgm_harmonics**>(std::realloc(
            dst->modulation, sizeof(sgm_harmonics*) * (static_cast<size_t>(src->channel_count) + 1)));
        for (int c = dst->channel_count; c < src->channel_count; ++c)
            dst->modulation[c] = sgm_create_harmonics(0);
    } else {
        // Surplus records are deleted here because sgm_delete_noise walks channel_count entries
        // and would miss them once the count drops. Going from 4 channels to 2 deletes records 2
        // and 3.
        for (int c = src->channel_count; c < dst->channel_count; ++c) {
            sgm_delete_harmonics(dst->modulation[c]);
            dst->modulation[c] = nullptr;
        }
    }
    for (int c = 0; c < src->channel_count; ++c) {
        dst->level[c] = src->level[c];
        sgm_assign_harmonics(dst->modulation[c], src->modulation[c]);
    }
    // Set last, since the old count decides above which channels are added or removed.
    dst->channel_count = src->channel_count;
}

sgm_noise* sgm_copy_noise(const sgm_noise* src)
{
    // Zero modulation harmonics are enough here, as the assignment sizes each channel to match its
    // source.
    sgm_noise* n = sgm_create_noise(src->channel_count, 0, src->envelope_size);
    sgm_assign_noise(n, src);
    return n;
}

void sgm_delete_noise(sgm_noise* n)
{
    if (n == nullptr)
        return;
    // The channel records go before the array that points to them.
    for (int c = 0; c < n->channel_count; ++c)
        sgm_delete_harmonics(n->modulation[c]);
    std::free(n->modulation);
    std::free(n->level);
    std::free(n->envelope);
    std::free(n);
}

sgm_waveform* sgm_create_waveform(const float* samples, int count, float sample_rate)
{
    auto* w = static_cast<sgm_waveform*>(sgm_malloc(sizeof(sgm_waveform)));
    w->count = count > 0 ? count : 0;
    w->samples = zeroed_floats(w->count);
    // Null samples give a silent insert of the requested length.
    if (samples != nullptr)
        copy_floats(w->samples, samples, w->count);
    w->sample_rate = sample_rate;
    // Centres the insert on the frame: 480 samples at 48000 Hz start at -0.005 seconds. The sample
    // rate must not be 0.
    w->start_time = -0.5f * static_cast<float>(count) / sample_rate;
    w->blend = 1.0f;
    w->position = 0;
    return w;
}

sgm_waveform* sgm_copy_waveform(const sgm_waveform* w)
{
    sgm_waveform* copy = sgm_create_waveform(w->samples, w->count, w->sample_rate);
    // Creation has set a centred start, full blend and position 0, so the real values are restored
    // here; the copy then continues from the same position as the original.
    copy->start_time = w->start_time;
    copy->blend = w->blend;
    copy->position = w->position;
    return copy;
}

void sgm_assign_waveform(sgm_waveform* dst, const sgm_waveform* src)
{
    if (dst == src)
        return;
    // Unlike the harmonics, the samples are reallocated on each assignment, even when the length
    // is unchanged.
    std::free(dst->samples);
    dst->samples = zeroed_floats(src->count);
    copy_floats(dst->samples, src->samples, src->count);
    dst->count = src->count;
    dst->sample_rate = src->sample_rate;
    dst->start_time = src->start_time;
    dst->blend = src->blend;
    dst->position = src->position;
}

void sgm_delete_waveform(sgm_waveform* w)
{
    if (w == nullptr)
        return;
    std::free(w->samples);
    std::free(w);
}

sgm_pulse_callback* sgm_create_pulse_callback(sgm_pulse_function callback, void* user_data)
{
    auto* p = static_cast<sgm_pulse_callback*>(sgm_malloc(sizeof(sgm_pulse_callback)));
    p->callback = callback;
    p->cutoff = 0.0f;
    p->slope = 24.0f;
    p->gain = 1.0f;
    p->user_data = user_data;
    return p;
}

// A plain struct copy, so both records share the same user_data pointer. That data must outlive
// them, and deleting a record does not free it.
sgm_pulse_callback* sgm_copy_pulse_callback(const sgm_pulse_callback* p)
{
    auto* copy = static_cast<sgm_pulse_callback*>(sgm_malloc(sizeof(sgm_pulse_callback)));
    *copy = *p;
    return copy;
}

void sgm_delete_pulse_callback(sgm_pulse_callback* p)
{
    std::free(p);
}
