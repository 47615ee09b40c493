/*
 * Runs causal convolutions one frame at a time. The quantized and the continuous layer share a
 * queue of past frames: a step appends a copy of its input, reads the newest frame for the current
 * tap and the oldest for the delayed tap, then drops the oldest. The gated layer instead drives a
 * child convolution and adds a conditioning projection before its gate, and the input layer turns
 * class values into embeddings without any history. In all of them configure_children must succeed
 * before the first step, because it binds the child pointers and checks the sizes that the steps
 * rely on.
 */
#include "engine/models/blocks/convolution/causal_convolutions.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_conv1d.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>
#include <cmath>

namespace qlslab {

namespace {

// Histories and embeddings beyond these are not real models; they would only exhaust memory.
constexpr std::int32_t max_history = 1 << 16;
constexpr std::int32_t max_width = 1 << 20;

bool width_valid(std::int32_t w)
{
    return w > 0 && w <= max_width;
}

// True for an empty list as well, so a caller that needs at least one table has to check that
// itself.
bool heights_are(const std::vector<hnni::layer_embedding*>& tables, int height)
{
    return std::all_of(tables.begin(), tables.end(), [&](const hnni::layer_embedding* t) { return t->dim() == height; });
}

} // namespace

// With 256 columns, 3.9 selects 3, -2.5 selects 0 and 300 selects 255.
int class_column(float value, int columns)
{
    const float truncated = std::trunc(value);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up at 0.
    if (!(truncated > 0.0f))
        return 0;
    // The limit is tested while the value is still a float, because converting a float that does
    // not fit into an int is undefined.
    if (truncated >= static_cast<float>(columns - 1))
        return columns - 1;
    return static_cast<int>(truncated);
}

// Shared streaming base

simple_causal_dilated_conv1d::~simple_causal_dilated_conv1d() = default;

// A length of 0 is allowed; the delayed tap then reads the same frame as the current one.
bool simple_causal_dilated_conv1d::history_length_valid() const
{
    return m_history_length >= 0 && m_history_length <= max_history;
}

// Brings the queue to exactly m_history_length frames, then overwrites their contents. Frames come
// from m_pool, so the pool must exist before a reset.
void simple_causal_dilated_conv1d::restart_history(float value)
{
    while (m_history.size() < static_cast<std::size_t>(m_history_length))
        m_history.push_back(m_pool->acquire(m_backend));
    while (m_history.size() > static_cast<std::size_t>(m_history_length))
        drop_oldest();
    // Popping at the front and pushing at the back once per frame visits each frame exactly once
    // and leaves the length unchanged.
    for (std::size_t i = 0; i < m_history.size(); ++i) {
        auto frame = m_history.pop_front();
        for (int j = 0; j < frame->size(); ++j)
            frame->set(j, value);
        m_history.push_back(std::move(frame));
    }
}

// Between this call and drop_oldest the queue holds one frame more than the history length. With
// length 2 and x1, x2 queued, pushing x3 makes x1 the front; dropping it leaves x2, x3 for the
// next step. The returned reference is good only until that drop.
const hnni::vector& simple_causal_dilated_conv1d::push_input(const hnni::vector& in)
{
    hnni::require_size(in, input_size(), "causal convolution input");
    // The history needs its own copy, since it outlives the call that lent the input.
    auto frame = m_pool->acquire(m_backend);
    in.copy_to(*frame);
    m_history.push_back(std::move(frame));
    return m_history.front();
}

void simple_causal_dilated_conv1d::drop_oldest()
{
    release_front(m_history, *m_pool);
}

// Frames must go through in stream order because every step shifts the history. Nothing is reset
// at the final flag, so the next sequence continues from this one's frames.
void simple_causal_dilated_conv1d::forward(hnni::sequence* out, const hnni::sequence& in)
{
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(in.frames.size()), output_size());
    for (std::size_t i = 0; i < in.frames.size(); ++i)
        step(out->frames[i].get(), in.frames[i].get());
    out->final = in.final;
}

// Quantized

causal_dilated_conv1d_quantized::causal_dilated_conv1d_quantized(hnni::backend* owner, std::int32_t history,
                                                                 std::int32_t values, std::int32_t embedding_size,
                                                                 std::int32_t classes, bool sum_mode)
    : simple_causal_dilated_conv1d(owner, history)
    , m_values(values)
    , m_embedding_size(embedding_size)
    , m_classes(classes)
    , m_sum_mode(sum_mode)
{
}

// The payload is four integers and then the flag, 20 bytes in all. A different size or a failed
// read gives null; whether the numbers make sense is decided later, in configure_children.
std::unique_ptr<hnni::component> causal_dilated_conv1d_quantized::create(hnni::backend* owner,
                                                                         const unsigned char* data, int size)
{
    std::int32_t words[4] = {};
    bool sum_mode = false;
    payload_reader in(data, size);
    if (size != 20 || !in.i32(words[0]) || !in.i32(words[1]) || !in.i32(words[2]) || !in.i32(words[3])
        || !in.flag(sum_mode))
        return nullptr;
    return std::make_unique<causal_dilated_conv1d_quantized>(owner, words[0], words[1], words[2], words[3], sum_mode);
}

std::unique_ptr<hnni::component> causal_dilated_conv1d_quantized::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<causal_dilated_conv1d_quantized>(clone_backend(pool), m_history_length, m_values,
                                                                  m_embedding_size, m_classes, m_sum_mode);
    return clone_children(*this, std::move(copy), pool);
}

// Summing keeps one embedding's height, while concatenation gives each current table its own
// block: height 64 with three tables makes 64 or 192. The second form depends on the bound tables,
// so it is meaningful only after configure_children.
int causal_dilated_conv1d_quantized::output_size() const
{
    return m_sum_mode ? m_embedding_size : m_embedding_size * static_cast<int>(m_current_tables.size());
}

void causal_dilated_conv1d_quantized::reset()
{
    // Integer division: 256 classes restart the history at 128, 255 classes at 127.
    restart_history(static_cast<float>(m_classes / 2));
    m_lookup = m_backend->new_vector(m_embedding_size, true, false);
    // Sized by output_size(), so the tables must already be collected when reset runs.
    m_delayed_sum = m_backend->new_vector(output_size(), true, false);
    hnni::module::reset();
}

// Binds the two table lists, checks the payload numbers against them, and only then creates the
// pool and the history.
bool causal_dilated_conv1d_quantized::configure_children()
{
    // Emptied first so that configuring again does not keep pointers from the earlier run.
    m_current_tables.clear();
    m_delayed_tables.clear();
    auto* current = child_as<hnni::list>(*this, 0);
    auto* delayed = child_as<hnni::list>(*this, 1);
    if (m_children.size() != 2 || !current || !delayed
        || !collect_children<hnni::layer_embedding>(*current, m_current_tables)
        || !collect_children<hnni::layer_embedding>(*delayed, m_delayed_tables))
        return false;
    // Every payload number indexes something: the frame's values, the tables' rows, the output.
    const std::size_t taps = std::max(m_current_tables.size(), m_delayed_tables.size());
    // Table i reads value i of a frame, so neither list may have more tables than a frame has
    // values.
    if (!history_length_valid() || !width_valid(m_values) || !width_valid(m_embedding_size) || m_classes < 0
        || taps > static_cast<std::size_t>(m_values) || !heights_are(m_current_tables, m_embedding_size)
        || !heights_are(m_delayed_tables, m_embedding_size))
        return false;
    // Summing starts from the first current table, so there must be one. In concatenation a
    // delayed table adds to the block of the current table with the same index, so a surplus one
    // would write past the output.
    if (m_sum_mode ? m_current_tables.empty() : m_delayed_tables.size() > m_current_tables.size())
        return false;
    // Multiplied in 64 bits because the product may not fit into 32. Height 1024 with 1024 tables
    // is exactly at the limit and passes.
    if (static_cast<std::int64_t>(m_embedding_size) * static_cast<std::int64_t>(m_current_tables.size()) > max_width)
        return false;
    // The pool has to come before reset, which draws the history frames from it.
    m_pool = std::make_unique<hnni::vector_pool>(m_values, spare_frames, spare_frames);
    reset();
    return true;
}

// Looks up one column per table, current tables in the newest frame and delayed tables in the
// oldest, and either sums them all or sums them per block.
void causal_dilated_conv1d_quantized::step(hnni::vector* out, const hnni::vector* in)
{
    hnni::require_size(*out, output_size(), "quantized causal convolution output");
    const hnni::vector& before = push_input(*in);
    const hnni::vector& now = m_history.back();
    const auto column = [](const hnni::layer_embedding* table, const hnni::vector& frame, int value) {
        // The limit is the count of the table being read, not m_classes, so tables of different
        // widths each get a column of their own range.
        return class_column(frame.get(value), table->count());
    };
    if (m_sum_mode) {
        // The first lookup goes straight into out and replaces its old content; the later ones
        // pass through m_lookup because they have to be added.
        m_current_tables[0]->lookup(out, column(m_current_tables[0], now, 0));
        for (std::size_t i = 1; i < m_current_tables.size(); ++i) {
            m_current_tables[i]->lookup(m_lookup.get(), column(m_current_tables[i], now, static_cast<int>(i)));
            m_lookup->add_to(*out);
        }
        for (std::size_t i = 0; i < m_delayed_tables.size(); ++i) {
            m_delayed_tables[i]->lookup(m_lookup.get(), column(m_delayed_tables[i], before, static_cast<int>(i)));
            m_lookup->add_to(*out);
        }
    } else {
        const int e = m_embedding_size;
        // Table d fills its own block: with height 2, table 1 writes elements 2 and 3.
        for (std::size_t d = 0; d < m_current_tables.size(); ++d) {
            m_current_tables[d]->lookup(m_lookup.get(), column(m_current_tables[d], now, static_cast<int>(d)));
            for (int j = 0; j < e; ++j)
                out->set(static_cast<int>(d) * e + j, m_lookup->get(j));
        }
        // The delayed columns are laid out in the same blocks first and then added in one go.
        // Blocks without a delayed table are not written here and keep the content m_delayed_sum
        // was created with.
        for (std::size_t d = 0; d < m_delayed_tables.size(); ++d) {
            m_delayed_tables[d]->lookup(m_lookup.get(), column(m_delayed_tables[d], before, static_cast<int>(d)));
            for (int j = 0; j < e; ++j)
                m_delayed_sum->set(static_cast<int>(d) * e + j, m_lookup->get(j));
        }
        m_delayed_sum->add_to(*out);
    }
    // Must stay last: before refers to the frame that is given up here.
    drop_oldest();
}

// Continuous

causal_dilated_conv1d_continuous::causal_dilated_conv1d_continuous(hnni::backend* owner, std::int32_t history,
                                                                   std::int32_t inputs, std::int32_t outputs)
    : simple_causal_dilated_conv1d(owner, history)
    , m_inputs(inputs)
    , m_outputs(outputs)
{
}

// Three integers, 12 bytes: history length, input size and output size. As in the quantized layer,
// their ranges are left to configure_children.
std::unique_ptr<hnni::component> causal_dilated_conv1d_continuous::create(hnni::backend* owner,
                                                                          const unsigned char* data, int size)
{
    std::int32_t words[3] = {};
    payload_reader in(data, size);
    if (size != 12 || !in.i32(words[0]) || !in.i32(words[1]) || !in.i32(words[2]))
        return nullptr;
    return std::make_unique<causal_dilated_conv1d_continuous>(owner, words[0], words[1], words[2]);
}

std::unique_ptr<hnni::component> causal_dilated_conv1d_continuous::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<causal_dilated_conv1d_continuous>(clone_backend(pool), m_history_length, m_inputs,
                                                                   m_outputs);
    return clone_children(*this, std::move(copy), pool);
}

void causal_dilated_conv1d_continuous::reset()
{
    restart_history(0.0f);
    hnni::module::reset();
}

bool causal_dilated_conv1d_continuous::configure_children()
{
    m_current = child_as<hnni::layer_linear>(*this, 0);
    m_delayed = child_as<hnni::layer_linear>(*this, 1);
    if (m_children.size() != 2 || !m_current || !m_delayed || !history_length_valid())
        return false;
    // Both taps read frames of the same size and write to the same output, so their shapes must be
    // identical. The null checks above come first because this loop dereferences both.
    for (const hnni::layer_linear* tap : {m_current, m_delayed})
        if (tap->input_size() != m_inputs || tap->output_size() != m_outputs)
            return false;
    m_pool = std::make_unique<hnni::vector_pool>(m_inputs, spare_frames, spare_frames);
    reset();
    return true;
}

void causal_dilated_conv1d_continuous::step(hnni::vector* out, const hnni::vector* in)
{
    hnni::require_size(*out, m_outputs, "causal convolution output");
    const hnni::vector& before = push_input(*in);
    // The last argument chooses between replacing and adding: the current tap overwrites out, then
    // the delayed tap adds to it. Swapping the flags or the order would mix in old output or lose
    // a tap.
    m_current->apply(out, &m_history.back(), false);
    m_delayed->apply(out, &before, true);
    drop_oldest();
}

// Gated residual layer

causal_dilated_conv1d::causal_dilated_conv1d(hnni::backend* owner, const std::int32_t words[4])
    : hnni::component(owner)
    , m_words{words[0], words[1], words[2], words[3]}
{
}

// Reads four integers, 16 bytes. This class uses the third as the gate size and hands all four on
// when cloned.
std::unique_ptr<hnni::component> causal_dilated_conv1d::create(hnni::backend* owner, const unsigned char* data,
                                                               int size)
{
    std::int32_t words[4] = {};
    payload_reader in(data, size);
    if (size != 16 || !in.i32(words[0]) || !in.i32(words[1]) || !in.i32(words[2]) || !in.i32(words[3]))
        return nullptr;
    return std::make_unique<causal_dilated_conv1d>(owner, words);
}

std::unique_ptr<hnni::component> causal_dilated_conv1d::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<causal_dilated_conv1d>(clone_backend(pool), m_words), pool);
}

bool causal_dilated_conv1d::configure_children()
{
    m_convolution = child_as<hnni::layer_conv1d>(*this, 0);
    m_conditioning = child_as<hnni::layer_linear>(*this, 1);
    if (m_children.size() != 2 || !m_convolution || !m_conditioning)
        return false;
    // Each step must yield exactly one frame of 2G values: a causal, undecimated convolution.
    const hnni::conv_settings& s = m_convolution->m_settings;
    // The gate size is checked before it is doubled, which keeps the product within an int.
    // Padding of (kernel - 1) * dilation, for example 4 for kernel 2 and dilation 4, is what a
    // convolution needs to look only backwards, and stride 1 gives one output per input.
    if (!width_valid(gate_size()) || m_convolution->output_size() != 2 * gate_size()
        || m_conditioning->output_size() != 2 * gate_size() || s.stride != 1
        || s.padding != (s.kernel - 1) * s.dilation)
        return false;
    m_first_half = m_backend->new_vector(gate_size(), true, false);
    m_second_half = m_backend->new_vector(gate_size(), true, false);
    // Plain pointers into the two vectors above, so they must be renewed whenever those are
    // replaced.
    m_halves = {m_first_half.get(), m_second_half.get()};
    return true;
}

int causal_dilated_conv1d::input_size() const
{
    return m_convolution->input_size();
}

// Writes just the gated product to out; the input is not added back here, so a residual sum is up
// to the caller.
void causal_dilated_conv1d::step(hnni::vector* out, const hnni::vector* in, const hnni::vector* cond)
{
    hnni::require_size(*cond, m_conditioning->input_size(), "gated layer conditioning");
    forward_frame(*m_convolution, m_holder, &m_convolution_output, const_cast<hnni::vector*>(in), false);
    // There is a front frame because configure_children accepts only convolutions that yield one
    // output per input.
    hnni::vector& f = *m_convolution_output.frames.front();
    // Added before the split, so the conditioning acts on the tanh half and the sigmoid half
    // alike.
    m_conditioning->apply(&f, cond, true);
    f.split(m_halves);
    m_first_half->tanh(*m_first_half);
    m_second_half->sigmoid(*m_second_half);
    // The sigmoid scales the tanh value by a factor between 0 and 1: halves of 0.5 and 0 give
    // about 0.462 * 0.5 = 0.231.
    m_first_half->mul(*m_first_half, *m_second_half);
    m_first_half->copy_to(*out);
}

// Quantized input layer

std::unique_ptr<hnni::component> quantized_input_layer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<quantized_input_layer>(clone_backend(pool)), pool);
}

bool quantized_input_layer::configure_children()
{
    m_tables.clear();
    // The child is tested for null before its own children are looked at, and an empty group is
    // refused because the other methods take the height from the first table.
    if (m_children.size() != 1 || !m_children[0] || m_children[0]->m_children.empty()
        || !collect_children<hnni::layer_embedding>(*m_children[0], m_tables))
        return false;
    return heights_are(m_tables, m_tables.front()->dim());
}

int quantized_input_layer::output_size() const
{
    return static_cast<int>(m_tables.size()) * m_tables.front()->dim();
}

void quantized_input_layer::embed(hnni::vector* out, const hnni::vector* classes)
{
    const int d = m_tables.front()->dim();
    hnni::require_size(*out, output_size(), "embedded classes");
    // More class values than tables are accepted and the extra ones ignored. For too few,
    // require_size is called with sizes already known to differ, to report the error.
    if (classes->size() < static_cast<int>(m_tables.size()))
        hnni::require_size(*classes, static_cast<int>(m_tables.size()), "class values");
    // Created at the first call and reused for every table and later call, which works because the
    // tables share one height.
    if (!m_lookup)
        m_lookup = m_backend->new_vector(d, false, false);
    for (std::size_t t = 0; t < m_tables.size(); ++t) {
        const int column = class_column(classes->get(static_cast<int>(t)), m_tables[t]->count());
        m_tables[t]->lookup(m_lookup.get(), column);
        // Table t fills elements t * d to t * d + d - 1: with height 3, table 2 writes 6 to 8.
        copy_elements(*m_lookup, *out, static_cast<int>(t) * d, d);
    }
}

} // namespace qlslab
