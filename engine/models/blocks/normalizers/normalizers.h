#pragma once
// Feature normalizers: per-feature min/max scaling onto a target range ("cmpu0") and
// mean/standard-deviation standardisation ("cmpu1"), with their inverses, on vectors, single
// values and whole sequences. Read-only after loading; any thread may use one.

#include "engine/inference/component.h"

#include <memory>

namespace qlslab {

class normalizer_base {
public:
    virtual ~normalizer_base() = default;
    // Element-wise over out's size; throws hnni::shape_error when out is longer than the
    // statistics or in is shorter than out.
    virtual void normalize(hnni::vector* out, const hnni::vector* in, bool clamp) const = 0;
    virtual void denormalize(hnni::vector* out, const hnni::vector* in) const = 0;
    // Throws std::out_of_range for an index beyond the statistics.
    virtual float normalize_value(int index, float x, bool clamp) const = 0;
    virtual float denormalize_value(int index, float y) const = 0;
    // Features the statistics describe; -1 when none are given (any index is accepted).
    virtual int feature_count() const = 0;
    // True when the statistics reach every one of the first `features` elements.
    bool covers(int features) const { return feature_count() < 0 || feature_count() >= features; }

    // out gets one normalized frame per input frame and in's final flag; out may be in.
    void normalize_sequence(hnni::sequence* out, const hnni::sequence& in, bool clamp) const;
    void denormalize_sequence(hnni::sequence* out, const hnni::sequence& in) const;

protected:
    // Throws unless index names a feature of the statistics.
    void check_index(int index) const;
    void check_sizes(const hnni::vector& out, const hnni::vector& in) const;

private:
    template <typename Apply>
    void map_sequence(hnni::sequence* out, const hnni::sequence& in, Apply apply) const;
};

// Absent statistics read as minimum 0 and maximum 1.
class maxmin_normalizer : public normalizer_base, public hnni::component {
public:
    explicit maxmin_normalizer(hnni::backend* owner) : hnni::component(owner) {}

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Minimum and maximum (vectors or placeholders of one size), then the (low, high) pair.
    bool configure_children() override;

    void normalize(hnni::vector* out, const hnni::vector* in, bool clamp) const override;
    void denormalize(hnni::vector* out, const hnni::vector* in) const override;
    float normalize_value(int index, float x, bool clamp) const override;
    float denormalize_value(int index, float y) const override;
    int feature_count() const override;

    // The map of feature i as x × scale + offset, without the floor on the range.
    float scale(int i) const;
    float offset(int i) const;
    float min_value(int i) const;
    float max_value(int i) const;

    float m_low = 0.0f;
    float m_high = 1.0f;
    hnni::vector* m_minimum = nullptr;
    hnni::vector* m_maximum = nullptr;
    hnni::vector* m_range = nullptr;

private:
    float normalize_one(int i, float x, bool clamp) const;
    float denormalize_one(int i, float y) const;
};

// Absent statistics read as mean 0 and standard deviation 1.
class meanstd_normalizer : public normalizer_base, public hnni::component {
public:
    explicit meanstd_normalizer(hnni::backend* owner) : hnni::component(owner) {}

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Mean and standard deviation, vectors or placeholders of one size.
    bool configure_children() override;

    void normalize(hnni::vector* out, const hnni::vector* in, bool clamp) const override;
    void denormalize(hnni::vector* out, const hnni::vector* in) const override;
    float normalize_value(int index, float x, bool clamp) const override;
    float denormalize_value(int index, float y) const override;
    int feature_count() const override;

    hnni::vector* m_mean = nullptr;
    hnni::vector* m_std = nullptr;

private:
    float normalize_one(int i, float x) const;
    float denormalize_one(int i, float y) const;
};

} // namespace qlslab
