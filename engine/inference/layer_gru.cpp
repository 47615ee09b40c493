/*
 * Steps gated recurrent cells over frames, either one cell as a stream or two cells in opposite
 * directions over a complete sequence. configure_children checks the children, binds raw pointers
 * to their data and calls reset, which allocates the states and work vectors; step and forward
 * rely on that. The core is step, which updates a state vector passed in by the caller. The single
 * cell passes its own m_h, while the bidirectional layer keeps two states of its own and uses the
 * cells only for their parameters and work vectors.
 */
#include "engine/inference/layer_gru.h"

#include "engine/inference/data_components.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequence_fitting.h"

#include <cmath>

namespace hnni {

namespace {

// M v added into y, with M's auxiliary matrix when it has one.
void add_product(const matrix& m, vector& y, const vector& v)
{
    m.mul_add(y, v);
    if (const matrix* auxiliary = m.auxiliary())
        auxiliary->mul_add(y, v);
}

bool shaped(const matrix* m, int rows, int cols)
{
    if (m->rows() != rows || m->cols() != cols)
        return false;
    const matrix* auxiliary = m->auxiliary();
    return !auxiliary || (auxiliary->rows() == rows && auxiliary->cols() == cols);
}

} // namespace

layer_grucell::layer_grucell(parameter_pool& pool, int inputs, int hidden)
    : module(pool.backend())
{
    const int widths[2] = {inputs, hidden};
    // The first pass makes the W matrices with their b vectors, the second the U matrices with
    // their c vectors, which is the child order configure_children expects. The deviation follows
    // the width a matrix multiplies: 256 columns give 1/16.
    for (int width : widths) {
        const float deviation = static_cast<float>(1.0 / std::sqrt(static_cast<double>(width)));
        for (int gate = 0; gate < 3; ++gate) {
            matrix_dense* m = pool.new_matrix_dense(hidden, width, false);
            m->fill_normal(0.0f, deviation);
            m_children.push_back(std::make_unique<comp_matrix>(m));
            vector* v = pool.new_vector(hidden, false);
            v->fill_normal(0.0f, deviation);
            m_children.push_back(std::make_unique<comp_vector>(v));
        }
    }
    configure_children();
}

std::unique_ptr<component> layer_grucell::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<layer_grucell>(clone_backend(pool));
    clone_children_into(*copy, pool);
    // Binds the pointers to the copy's own children and gives it a zero state; the hidden state of
    // the source is not copied.
    copy->configure_children();
    return copy;
}

bool layer_grucell::configure_children()
{
    if (m_children.size() != 12)
        return false;
    matrix* matrices[6];
    vector* vectors[6];
    // Even children are matrices and odd ones vectors. Members are assigned only after the checks
    // have passed, so a rejected set of children leaves the earlier pointers as they were.
    for (std::size_t i = 0; i < 6; ++i) {
        matrices[i] = child_matrix(m_children[2 * i].get());
        vectors[i] = child_vector(m_children[2 * i + 1].get());
        if (!matrices[i] || !vectors[i])
            return false;
    }
    const int hidden = matrices[0]->rows();
    const int inputs = matrices[0]->cols();
    // The first three matrices take the input, the last three the hidden state, so the latter must
    // be square.
    for (std::size_t i = 0; i < 6; ++i)
        if (!shaped(matrices[i], hidden, i < 3 ? inputs : hidden) || vectors[i]->size() != hidden)
            return false;
    m_w_r = matrices[0];
    m_w_z = matrices[1];
    m_w_n = matrices[2];
    m_u_r = matrices[3];
    m_u_z = matrices[4];
    m_u_n = matrices[5];
    m_b_r = vectors[0];
    m_b_z = vectors[1];
    m_b_n = vectors[2];
    m_c_r = vectors[3];
    m_c_z = vectors[4];
    m_c_n = vectors[5];
    reset();
    return true;
}

void layer_grucell::reset()
{
    const int hidden = hidden_size();
    m_h = m_backend->new_vector(hidden, true, false);
    m_r = m_backend->new_vector(hidden, true, false);
    m_z = m_backend->new_vector(hidden, true, false);
    m_n = m_backend->new_vector(hidden, true, false);
    m_bias_r = m_backend->new_vector(hidden, false, true);
    m_bias_z = m_backend->new_vector(hidden, false, true);
    // These two sums are computed once here, so a later change to b_r, c_r, b_z or c_z reaches
    // step only through another reset, which also clears the hidden state.
    m_b_r->add(*m_bias_r, *m_c_r);
    m_b_z->add(*m_bias_z, *m_c_z);
}

void layer_grucell::step(vector* h, const vector* x)
{
    vector& r = *m_r;
    vector& z = *m_z;
    vector& n = *m_n;

    m_bias_r->copy_to(r);
    add_product(*m_w_r, r, *x);
    add_product(*m_u_r, r, *h);
    r.sigmoid(r);

    m_bias_z->copy_to(z);
    add_product(*m_w_z, z, *x);
    add_product(*m_u_z, z, *h);
    z.sigmoid(z);

    // The order matters: r must scale U_n h + c_n but not W_n x + b_n, so those two terms are
    // added after the multiplication. This is also why b_n and c_n cannot be merged as the other
    // bias pairs are.
    m_c_n->copy_to(n);
    add_product(*m_u_n, n, *h);
    r.mul_to(n);
    add_product(*m_w_n, n, *x);
    m_b_n->add_to(n);
    n.tanh(n);

    // Computes h = z h + (1 - z) n in place. The old h is scaled before z is overwritten with 1 -
    // z: with z = 0.75, h = 2 and n = -0.4 the result is 1.5 - 0.1 = 1.4. The input x is no longer
    // read from here on, which is what lets it be the same vector as h.
    z.mul_to(*h);
    z.one_minus(z);
    z.mul_to(n);
    n.add_to(*h);
}

void layer_grucell::forward(sequence* out, const sequence& in)
{
    fit_frames(*out, in.frames.size(), hidden_size(), m_backend);
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        require_size(*in.frames[i], input_size(), "GRU cell");
        // The state runs on from the previous chunk. A final flag is only passed along; clearing
        // m_h takes a reset.
        step(m_h.get(), in.frames[i].get());
        m_h->copy_to(*out->frames[i]);
    }
    out->final = in.final;
}

// Bidirectional

std::unique_ptr<component> layer_bigru::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<layer_bigru>(clone_backend(pool));
    clone_children_into(*copy, pool);
    copy->configure_children();
    return copy;
}

bool layer_bigru::configure_children()
{
    m_forward = nullptr;
    m_backward = nullptr;
    if (m_children.size() != 2)
        return false;
    auto* forward_cell = dynamic_cast<layer_grucell*>(m_children[0].get());
    auto* backward_cell = dynamic_cast<layer_grucell*>(m_children[1].get());
    // The cells must agree on the input size, but their hidden sizes may differ since the output
    // joins both states.
    if (!forward_cell || !backward_cell || forward_cell->input_size() != backward_cell->input_size())
        return false;
    m_forward = forward_cell;
    m_backward = backward_cell;
    reset();
    return true;
}

void layer_bigru::reset()
{
    m_buffer.clear();
    m_h_f = m_backend->new_vector(m_forward->hidden_size(), true, false);
    m_h_b = m_backend->new_vector(m_backward->hidden_size(), true, false);
}

void layer_bigru::forward(sequence* out, const sequence& in)
{
    for (const auto& frame : in.frames) {
        require_size(*frame, input_size(), "bidirectional GRU");
        // Frames are cloned because they are needed after this call, when the caller may have
        // changed its own.
        m_buffer.push_back(frame->clone());
    }
    if (!in.final) {
        out->frames.clear();
        out->final = false;
        return;
    }
    const std::size_t count = m_buffer.size();
    const int forward_width = m_h_f->size();
    fit_frames(*out, count, output_size(), m_backend);
    // Both directions start from zero for each complete sequence, whatever the previous one left
    // behind.
    m_h_f->zero();
    m_h_b->zero();
    for (std::size_t t = 0; t < count; ++t) {
        // One loop drives both directions, so the halves of an output frame are usually written in
        // different passes. With three frames, frame 2 gets its backward half at t = 0 and its
        // forward half at t = 2.
        const std::size_t back = count - 1 - t;
        m_forward->step(m_h_f.get(), m_buffer[t].get());
        m_backward->step(m_h_b.get(), m_buffer[back].get());
        for (int j = 0; j < forward_width; ++j)
            out->frames[t]->set(j, m_h_f->get(j));
        for (int j = 0; j < m_h_b->size(); ++j)
            out->frames[back]->set(forward_width + j, m_h_b->get(j));
    }
    out->final = true;
    m_buffer.clear();
}

} // namespace hnni
