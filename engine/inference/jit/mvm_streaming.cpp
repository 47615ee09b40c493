// Dense matrix-vector products of matrices too large for the caches: the columns are read as
// long contiguous streams, a panel of a few columns at a time, so that the hardware
// prefetchers keep memory busy. y stays in the first-level cache between panels. Each output
// still receives its terms in increasing column order.

#include "engine/inference/jit/mvm_frame.h"

#include <vector>

namespace hnni::jit {

namespace x86 = asmjit::x86;

namespace {

constexpr int kPanel = 8; // columns read side by side
constexpr int kStepVectors = 4; // vectors of rows per loop step

struct streaming_emitter {
    compiler_kernel& k;
    weight_kind kind;
    int rows;
    int lanes;
    int size; // weight element size
    int y_size; // bytes of one output element
    x86::Gp mat{}, x{}, y{}, stride{}, r{};
    std::vector<x86::Gp> columns{};
    std::vector<x86::Vec> acc{}, broadcasts{};
    x86::Vec product{}, product2{};
    x86::Gp scratch{};

    x86::Mem weight(int q, int v) const
    {
        return x86::ptr(columns[q], r, size == 4 ? 2 : size == 2 ? 1 : 0, v * lanes * size);
    }
    x86::Mem out(int v) const { return x86::ptr(y, r, y_size == 4 ? 2 : 1, v * k.ve.vector_bytes()); }

    // acc[v] (+)= column q × x[q], v < vectors.
    void term(int q, int v, bool first)
    {
        auto& ve = k.ve;
        switch (kind) {
        case weight_kind::f32:
            first ? ve.mul(acc[v], broadcasts[q], weight(q, v))
                  : ve.multiply_add(acc[v], broadcasts[q], weight(q, v), product);
            break;
        case weight_kind::f16: {
            x86::Mem half = weight(q, v);
            half.setSize(16);
            k.cc.vcvtph2ps(product, half);
            first ? ve.mul(acc[v], broadcasts[q], product) : ve.multiply_add(acc[v], broadcasts[q], product, product2);
            break;
        }
        case weight_kind::i16:
            if (first) {
                ve.mulhrs(acc[v], broadcasts[q], weight(q, v));
            } else {
                ve.mulhrs(product, broadcasts[q], weight(q, v));
                ve.adds(acc[v], acc[v], product);
            }
            break;
        case weight_kind::i8:
            ve.sign_extend_bytes(product, weight(q, v));
            ve.shift_words_left(product, product, 8);
            if (first) {
                ve.mulhrs(acc[v], product, broadcasts[q]);
            } else {
                ve.mulhrs(product, product, broadcasts[q]);
                ve.adds(acc[v], acc[v], product);
            }
            break;
        }
    }

    // One step over `vectors` vectors of rows starting at row r, for a panel of `width` columns.
    void step(int vectors, int width, bool fresh)
    {
        for (int v = 0; v < vectors; ++v) {
            if (!fresh)
                k.ve.load(acc[v], out(v));
            for (int q = 0; q < width; ++q)
                term(q, v, fresh && q == 0);
            k.ve.store(out(v), acc[v]);
        }
    }

    // A panel of `width` columns starting at mat / x; advances both past it.
    void panel(int width, bool fresh)
    {
        auto& cc = k.cc;
        for (int q = 0; q < width; ++q) {
            if (q == 0)
                cc.mov(columns[0], mat);
            else
                cc.lea(columns[q], x86::ptr(columns[q - 1], stride));
            if (is_float(kind))
                k.ve.broadcast(broadcasts[q], x86::ptr(x, 4 * q));
            else
                k.ve.broadcast_word(broadcasts[q], x86::ptr(x, 2 * q), scratch);
        }
        const int step_rows = kStepVectors * lanes;
        const int full_steps = rows / step_rows;
        const int rest = whole_registers(rows % step_rows, lanes);
        cc.xor_(r.r32(), r.r32());
        if (full_steps > 0) {
            asmjit::Label loop = cc.newLabel();
            cc.bind(loop);
            step(kStepVectors, width, fresh);
            cc.add(r, step_rows);
            cc.cmp(r, full_steps * step_rows);
            cc.jb(loop);
        }
        if (rest > 0)
            step(rest, width, fresh);
        cc.lea(mat, x86::ptr(columns[width - 1], stride));
        cc.add(x, width * (is_float(kind) ? 4 : 2));
    }
};

} // namespace

mvm_kernel backend_impl::compile_mvm_streaming(int rows, int cols, bool accumulate, weight_kind kind)
{
    if (!mvm_kind_supported(options, kind))
        return nullptr;
    const bool wide = mvm_wide(options, kind);
    compiler_kernel k(*this, wide, wide);
    const mvm_frame f = open_mvm_function(k, kind);
    streaming_emitter s{k, kind, rows, 0, element_size(kind), is_float(kind) ? 4 : 2};
    s.lanes = is_float(kind) ? k.ve.float_lanes() : k.ve.vector_bytes() / 2;
    s.mat = f.mat;
    s.x = f.vsrc;
    s.y = f.y;
    s.stride = f.stride;
    s.r = k.cc.newIntPtr("row");
    s.scratch = k.cc.newUInt32("scratch");
    for (int q = 0; q < kPanel; ++q) {
        s.columns.push_back(k.cc.newIntPtr());
        s.broadcasts.push_back(k.new_vector());
    }
    for (int v = 0; v < kStepVectors; ++v)
        s.acc.push_back(k.new_vector());
    s.product = k.new_vector();
    s.product2 = k.new_vector();

    if (cols == 0) {
        if (!accumulate) { // an empty product is zero
            k.ve.zero(s.acc[0]);
            k.cc.xor_(s.r.r32(), s.r.r32());
            for (int v = 0; v < whole_registers(rows, s.lanes); ++v)
                k.ve.store(x86::ptr(s.y, v * k.ve.vector_bytes()), s.acc[0]);
        }
        return k.finish<mvm_kernel>();
    }

    const int panels = cols / kPanel, rest = cols % kPanel;
    if (panels > 0) {
        s.panel(kPanel, !accumulate);
        if (panels > 1) {
            x86::Gp count = k.cc.newUInt32("panels");
            k.cc.mov(count, panels - 1);
            asmjit::Label loop = k.cc.newLabel();
            k.cc.bind(loop);
            s.panel(kPanel, false);
            k.cc.dec(count);
            k.cc.jnz(loop);
        }
    }
    if (rest > 0)
        s.panel(rest, panels == 0 && !accumulate);
    return k.finish<mvm_kernel>();
}

} // namespace hnni::jit
