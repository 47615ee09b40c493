// Dense matrix-vector products larger than one tile: a driver kernel that calls the cached
// direct kernels of its tiles, row tiles in order within column tiles in order, every column
// tile after the first adding to what the first wrote.

#include "engine/inference/jit/compiler_kernel.h"
#include "engine/inference/jit/mvm_tiles.h"

#include <vector>

namespace hnni::jit {

namespace x86 = asmjit::x86;
using asmjit::CallConvId;
using asmjit::FuncSignatureT;
using mvm_signature = FuncSignatureT<void, const void*, const void*, void*, std::uint32_t, std::uint32_t>;

// Picks one of three forms: a product that fits one tile gets a direct kernel, a matrix above the
// streaming limit a streaming one, and the rest a driver over tiles. Null means that no kernel
// could be made.
mvm_kernel backend_impl::compile_mvm(int rows, int cols, bool accumulate, weight_kind kind)
{
    const int row_tile = mvm_row_tile(options, kind);
    const int column_tile = mvm_column_tile;
    if (rows <= row_tile && cols <= column_tile)
        return compile_mvm_direct(rows, cols, accumulate, kind);
    // Bytes of one column padded to 64, in 64 bits so that large matrices do not overflow: 100
    // float rows are 400 bytes and count as 448.
    const std::int64_t column_bytes = (static_cast<std::int64_t>(element_size(kind)) * rows + 63) / 64 * 64;
    if (column_bytes * cols > mvm_streaming_bytes)
        return compile_mvm_streaming(rows, cols, accumulate, kind);

    // The tile kernels first: a driver is only generated when every tile can run.
    struct tile_call {
        mvm_kernel kernel;
        int column_tile_index;
        int row_start;
    };
    std::vector<tile_call> calls;
    for (int i = 0, c0 = 0; c0 < cols; ++i, c0 += column_tile) {
        const int tile_cols = std::min(column_tile, cols - c0);
        // Only the first column tile may overwrite y. Later ones must add, or they would discard
        // the columns already summed.
        const bool tile_accumulate = accumulate || i > 0;
        for (int r0 = 0; r0 < rows; r0 += row_tile) {
            const int tile_rows = std::min(row_tile, rows - r0);
            auto& cache = mvm_cache(kind);
            const mvm_key key{static_cast<std::uint8_t>(tile_accumulate), tile_cols, tile_rows};
            mvm_kernel kernel = nullptr;
            // A refused kernel is cached as null, so a found entry can still be null; this avoids
            // generating it again, and the check below covers both cases.
            if (auto found = cache.find(key)) {
                kernel = *found;
            } else {
                kernel = compile_mvm_direct(tile_rows, tile_cols, tile_accumulate, kind);
                cache.insert(kernel, key);
            }
            if (kernel == nullptr)
                return nullptr;
            calls.push_back({kernel, i, r0});
        }
    }

    compiler_kernel k(*this, false, false);
    auto* func = k.cc.addFunc(mvm_signature(CallConvId::kHost));
    x86::Gp mat = k.cc.newIntPtr("mat");
    x86::Gp vsrc = k.cc.newIntPtr("vsrc");
    x86::Gp vdst = k.cc.newIntPtr("vdst");
    x86::Gp offset = k.cc.newUInt32("offset");
    x86::Gp stride = k.cc.newUInt32("stride");
    func->setArg(0, mat);
    func->setArg(1, vsrc);
    func->setArg(2, vdst);
    func->setArg(3, offset);
    func->setArg(4, stride);

    const int size = element_size(kind);
    const int x_size = is_float(kind) ? 4 : 2;
    x86::Gp t0 = k.cc.newIntPtr("t0"), t1 = k.cc.newIntPtr("t1");
    x86::Gp t2 = k.cc.newUInt32("t2");
    for (const tile_call& call : calls) {
        const std::int64_t first_column = static_cast<std::int64_t>(call.column_tile_index) * column_tile;
        // Writing the 32-bit half clears the upper half, so the 64-bit multiply sees the plain
        // stride. With a stride of 128 floats, a tile starting at column 64 begins 128 * 256 =
        // 32768 bytes into the matrix.
        k.cc.mov(t0.r32(), stride);
        k.cc.imul(t0, t0, static_cast<std::int32_t>(first_column * size));
        k.cc.add(t0, mat);
        // Input elements are 4 bytes for float kinds, half precision included, and 2 for integer
        // kinds, whatever the matrix element size.
        k.cc.lea(t1, x86::ptr(vsrc, static_cast<std::int32_t>(first_column * x_size)));
        // The row start travels in the offset, which the tile kernel applies to both the matrix
        // and y, so vdst is passed unchanged. The copy keeps offset intact for the next calls.
        k.cc.mov(t2, offset);
        if (call.row_start != 0)
            k.cc.add(t2, call.row_start);
        asmjit::InvokeNode* invoke = nullptr;
        // The tile's address is baked into the generated code, so the tile kernel must live at
        // least as long as this driver.
        k.cc.invoke(&invoke, asmjit::imm(reinterpret_cast<void*>(call.kernel)), mvm_signature(CallConvId::kHost));
        invoke->setArg(0, t0);
        invoke->setArg(1, t1);
        invoke->setArg(2, vdst);
        invoke->setArg(3, t2);
        invoke->setArg(4, stride);
    }
    return k.finish<mvm_kernel>();
}

} // namespace hnni::jit
