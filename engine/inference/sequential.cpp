/*
 * Passes a sequence through a chain of modules, each stage reading what the one before it wrote,
 * and combines the stages' delays and rate factors into those of the chain. The last stage writes
 * straight into the caller's output; earlier ones write into m_intermediates, which are kept
 * between calls until reset. The children must have passed configure_children first, because the
 * other methods cast them to module without a check.
 */
#include "engine/inference/sequential.h"

#include "engine/inference/sequence_fitting.h"

#include <algorithm>
#include <climits>

namespace hnni {

namespace {

const module& stage(const std::unique_ptr<component>& child)
{
    return static_cast<const module&>(*child);
}

// Rate arithmetic of damaged chains must not overflow; real chains stay far inside int.
int clamp_to_int(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

std::unique_ptr<component> sequential::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<sequential>(clone_backend(pool));
    clone_children_into(*copy, pool);
    return copy;
}

void sequential::reset()
{
    component::reset();
    m_intermediates.clear();
}

bool sequential::configure_children()
{
    return std::all_of(m_children.begin(), m_children.end(),
                       [](const auto& child) { return dynamic_cast<module*>(child.get()) != nullptr; });
}

void sequential::forward(sequence* out, const sequence& in)
{
    // An empty chain copies its input. All output frames take the size of the first input frame,
    // so the frames are expected to share one size.
    if (m_children.empty()) {
        if (in.frames.empty()) {
            out->frames.clear();
        } else {
            const vector& first = *in.frames.front();
            fit_frames(*out, in.frames.size(), first.size(), first.backend());
            for (std::size_t i = 0; i < in.frames.size(); ++i)
                in.frames[i]->copy_to(*out->frames[i]);
        }
        out->final = in.final;
        return;
    }

    const sequence* stage_input = &in;
    std::size_t current = 0;
    for (std::size_t k = 0; k < m_children.size(); ++k) {
        auto& child = static_cast<module&>(*m_children[k]);
        sequence* target;
        if (k + 1 == m_children.size()) {
            target = out;
        } else {
            // An in-place stage gets its own input as target, except the first, whose input
            // belongs to the caller and is const. With stages A, B (in place), C and D, the
            // targets are intermediates 0, 0 and 1, then out.
            const std::size_t index = k == 0 ? 0 : (child.in_place() ? current : current + 1);
            while (index >= m_intermediates.size())
                m_intermediates.emplace_back().final = in.final;
            target = &m_intermediates[index];
            current = index;
        }
        child.forward(target, *stage_input);
        stage_input = target;
    }
    out->final = in.final;
}

int sequential::delay() const
{
    // factor is the number of chain input frames that one frame at the current stage stands for. A
    // stage of delay 2 and downsampling 4 followed by one of delay 3 gives 2 + 4 × 3 = 14.
    long long factor = 1;
    long long sum = 0;
    for (const auto& child : m_children) {
        const module& m = stage(child);
        // The delay is scaled before this stage's own rates change factor, since it counts frames
        // the stage receives. Clamping after each step keeps the next product within 2^62, which
        // long long holds.
        sum = std::clamp<long long>(sum + factor * m.delay(), INT_MIN, INT_MAX);
        factor = std::clamp<long long>(factor * m.downsampling(), INT_MIN, INT_MAX);
        if (m.upsampling() != 0)
            factor /= m.upsampling();
    }
    return clamp_to_int(sum);
}

int sequential::downsampling() const
{
    long long product = 1;
    for (const auto& child : m_children)
        product = std::clamp<long long>(product * stage(child).downsampling(), INT_MIN, INT_MAX);
    return clamp_to_int(product);
}

int sequential::upsampling() const
{
    long long product = 1;
    for (const auto& child : m_children)
        product = std::clamp<long long>(product * stage(child).upsampling(), INT_MIN, INT_MAX);
    return clamp_to_int(product);
}

} // namespace hnni
