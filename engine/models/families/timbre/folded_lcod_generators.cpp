/*
 * Turns phonemes into finished spectral frames with either of two model arrangements. In both, a
 * phoneme goes through the models, the released frames are finished in place by the format, with
 * or without the postfilter chosen at reset, and are then handed to the shared base for assembly.
 * The two-stage generator pairs late embeddings with queued scales and input frames itself; the
 * autoregressive one leaves that queueing to its model. Streams are separated by a reset, which
 * also restores the style weights stored beside the autoregressive model.
 */
#include "engine/models/families/timbre/folded_lcod_generators.h"

#include "engine/inference/data_components.h"
#include "engine/models/blocks/features/style_book.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/timbre/folded_timbre_autoregressive.h"
#include "engine/models/families/timbre/folded_timbre_decoder.h"
#include "engine/models/families/timbre/folded_timbre_format.h"
#include "engine/models/families/timbre/timbre_embedding_predictor.h"

namespace qlslab {

// Both models must be non-null. The scaled-embedding buffer reads the decoder member, which works
// because the decoder is declared earlier in the class and so is initialized first.
folded_lcod_generator_ae::folded_lcod_generator_ae(std::unique_ptr<folded_timbre_decoder> decoder,
                                                   std::unique_ptr<timbre_embedding_predictor_argru> predictor)
    : m_decoder(std::move(decoder))
    , m_predictor(std::move(predictor))
    , m_scaled_embedding(m_decoder->m_backend->new_vector(m_decoder->m_embedding_size, true, false))
{
}

// Defined here because the header only forward-declares the model classes, and destroying the
// owning pointers needs their full types.
folded_lcod_generator_ae::~folded_lcod_generator_ae() = default;

// Copies the models alone: queued scales, embeddings and the postfilter choice start fresh in the
// new generator.
std::unique_ptr<folded_lcod_generator> folded_lcod_generator_ae::clone() const
{
    return std::make_unique<folded_lcod_generator_ae>(hnni::clone_as(*m_decoder, nullptr),
                                                      hnni::clone_as(*m_predictor, nullptr));
}

folded_timbre_format* folded_lcod_generator_ae::format() const
{
    return m_predictor->m_format;
}

// The predictor may hold embeddings back, so one call can release none, one or several. Scales and
// normalized frames wait in arrival order and are taken one per embedding: if the first call
// releases nothing and the second releases one, that one uses the first phoneme's scale and
// frames. The scale is queued before predicting so that an embedding released at once finds it.
void folded_lcod_generator_ae::process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final,
                                               std::int32_t seed, float scale)
{
    m_scales.push_back(scale);
    m_predictor->predict(&m_embeddings, *features, normalized, final, seed);
    folded_timbre_format& fmt = *format();
    const std::size_t m = m_embeddings.frames.size();
    for (std::size_t i = 0; i < m; ++i) {
        if (m_normalized_queue.empty() || m_scales.empty())
            throw hnni::shape_error("timbre predictor released more embeddings than phonemes");
        const hnni::sequence frames = std::move(m_normalized_queue.front());
        m_normalized_queue.pop_front();
        const float s = m_scales.front();
        m_scales.pop_front();
        const hnni::vector& embedding = *m_embeddings.frames[i];
        // The embedding width decides the buffer size; the buffer is replaced only when the two
        // differ.
        if (m_scaled_embedding->size() != embedding.size())
            m_scaled_embedding = m_decoder->m_backend->new_vector(embedding.size(), false, false);
        embedding.scale(*m_scaled_embedding, s);
        // Only the last embedding of the final call is marked final, so the decoder flushes once.
        // With three released at the end, the flags are false, false, true.
        m_decoder->decode(&m_model_frames, *m_scaled_embedding, frames, final && i + 1 == m);
        fmt.finish_frames(&m_model_frames, m_model_frames, m_use_postfilter);
        assemble_frames(m_model_frames);
    }
}

void folded_lcod_generator_ae::reset(bool use_postfilter)
{
    m_decoder->reset();
    m_predictor->reset();
    m_embeddings.frames.clear();
    m_embeddings.final = false;
    m_model_frames.frames.clear();
    m_model_frames.final = false;
    // Leftover scales would be matched with the next stream's embeddings, so they are dropped
    // together with the predictor's state.
    m_scales.clear();
    m_use_postfilter = use_postfilter;
}

// The model keeps its own copies of waiting input frames, so the base need not queue them as well.
folded_lcod_generator_ar::folded_lcod_generator_ar(hnni::backend* owner) : hnni::component(owner)
{
    m_queue_normalized = false;
}

// The backend and the raw pointer are read from the model before ownership moves into the child
// list, which keeps the pointer valid for the generator's lifetime.
folded_lcod_generator_ar::folded_lcod_generator_ar(std::unique_ptr<folded_timbre_autoregressive> model)
    : hnni::component(model->m_backend)
    , m_model(model.get())
{
    m_queue_normalized = false;
    m_children.push_back(std::move(model));
}

folded_lcod_generator_ar::~folded_lcod_generator_ar() = default;

bool folded_lcod_generator_ar::configure_children()
{
    if (m_children.empty() || m_children.size() > 2)
        return false;
    m_model = child_as<folded_timbre_autoregressive>(*this, 0);
    m_style_weights = nullptr;
    m_style_book = nullptr;
    // The second child may be either a weight vector or a style book; anything else in that place
    // is refused.
    if (m_children.size() == 2) {
        m_style_weights = hnni::child_vector(m_children[1].get());
        m_style_book = child_as<qlslab::style_book>(*this, 1);
        if (!m_style_weights && !m_style_book)
            return false;
    }
    // This check must come before the reset, which dereferences the model.
    if (!m_model)
        return false;
    reset(false);
    return true;
}

void folded_lcod_generator_ar::set_language(const std::string& tag)
{
    folded_lcod_generator::set_language(tag);
    m_model->set_language(tag);
}

// Where a style vector was loaded, these weights last only until the next reset, which puts the
// stored ones back.
void folded_lcod_generator_ar::set_style_weights(const std::vector<float>& weights)
{
    m_model->set_style_weights(weights);
}

std::unique_ptr<folded_lcod_generator> folded_lcod_generator_ar::clone() const
{
    return clone_for_backend(nullptr);
}

std::unique_ptr<hnni::component> folded_lcod_generator_ar::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<folded_lcod_generator_ar>(clone_backend(pool)), pool);
}

std::unique_ptr<folded_lcod_generator_ar> folded_lcod_generator_ar::clone_for_backend(
    const hnni::parameter_pool* pool) const
{
    return hnni::clone_as(*this, pool);
}

folded_timbre_format* folded_lcod_generator_ar::format() const
{
    return m_model->m_format;
}

// The seed is not used here. The scale goes straight to the model, which holds it until the
// matching phoneme encoding appears.
void folded_lcod_generator_ar::process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final,
                                               std::int32_t, float scale)
{
    m_model->push_phoneme(&m_model_frames, *features, normalized, final, scale);
    format()->finish_frames(&m_model_frames, m_model_frames, m_use_postfilter);
    assemble_frames(m_model_frames);
}

void folded_lcod_generator_ar::reset(bool use_postfilter)
{
    m_use_postfilter = use_postfilter;
    m_model->reset();
    // Resetting the model keeps its style weights, so weights set during the previous stream are
    // overwritten explicitly.
    if (m_style_weights != nullptr)
        m_model->set_style_weights(m_style_weights->to_floats());
}

} // namespace qlslab
