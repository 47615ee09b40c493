#pragma once
// The two spectral-frame generators over the folded timbre models. The two-stage one predicts
// one embedding per phoneme and decodes the phoneme's frames from it; the autoregressive one
// hands every phoneme to the one-model network and is also a component, loadable as the root
// of a model file with its style source beside the model. One stream, and one thread, at a time.

#include "engine/inference/component.h"
#include "engine/models/families/base/folded_lcod_generator.h"

#include <deque>
#include <memory>

namespace qlslab {

class folded_timbre_autoregressive;
class folded_timbre_decoder;
class timbre_embedding_predictor_argru;

class folded_lcod_generator_ae : public folded_lcod_generator {
public:
    folded_lcod_generator_ae(std::unique_ptr<folded_timbre_decoder> decoder,
                             std::unique_ptr<timbre_embedding_predictor_argru> predictor);
    ~folded_lcod_generator_ae() override;

    std::unique_ptr<folded_lcod_generator> clone() const override;
    folded_timbre_format* format() const override;

    std::unique_ptr<folded_timbre_decoder> m_decoder;
    std::unique_ptr<timbre_embedding_predictor_argru> m_predictor;

protected:
    void process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final, std::int32_t seed,
                         float scale) override;
    void reset(bool use_postfilter) override;

private:
    bool m_use_postfilter = false;
    std::unique_ptr<hnni::vector> m_scaled_embedding;
    hnni::sequence m_embeddings;
    hnni::sequence m_model_frames;
    std::deque<float> m_scales;
};

class folded_lcod_generator_ar : public folded_lcod_generator, public hnni::component {
public:
    explicit folded_lcod_generator_ar(hnni::backend* owner);
    // Wraps a loaded model, which keeps the state its loading left it in; no style source.
    explicit folded_lcod_generator_ar(std::unique_ptr<folded_timbre_autoregressive> model);
    ~folded_lcod_generator_ar() override;

    void set_language(const std::string& tag) override;
    qlslab::style_book* style_book() const override { return m_style_book; }
    void set_style_weights(const std::vector<float>& weights) override;
    std::unique_ptr<folded_lcod_generator> clone() const override;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    std::unique_ptr<folded_lcod_generator_ar> clone_for_backend(const hnni::parameter_pool* pool) const;
    folded_timbre_format* format() const override;
    // The model, then optionally a style-weight vector or a style book.
    bool configure_children() override;
    void reset() override { hnni::component::reset(); }

    folded_timbre_autoregressive* m_model = nullptr;
    hnni::vector* m_style_weights = nullptr;
    qlslab::style_book* m_style_book = nullptr;

protected:
    void process_phoneme(hnni::vector* features, const hnni::sequence& normalized, bool final, std::int32_t seed,
                         float scale) override;
    void reset(bool use_postfilter) override;

private:
    bool m_use_postfilter = false;
    hnni::sequence m_model_frames;
};

} // namespace qlslab
