/*
 * Checks that finishing generated code gives no function when the code holds an instruction the
 * options forbid, or when the emitter reported an error. A test hands build_with one instruction
 * to emit, and the returned pointer is the verdict: null for refused, non-null for accepted.
 */
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/code_buffer.h"

#include <gtest/gtest.h>

namespace hnni::jit {
namespace {

namespace x86 = asmjit::x86;

// A function whose only vector instruction is `emit_one`.
void* build_with(const options& o, void (*emit_one)(x86::Compiler&, const x86::Xmm&))
{
    backend_impl impl(o);
    code_buffer code(impl.runtime);
    x86::Compiler cc(&code.holder());
    cc.addFunc(asmjit::FuncSignatureT<void>(asmjit::CallConvId::kHost));
    x86::Xmm v = cc.newXmm();
    // Gives emit_one a defined input; xorps is baseline SSE and needs none of the flags under
    // test.
    cc.xorps(v, v);
    emit_one(cc, v);
    cc.endFunc();
    return code.finish(cc, o);
}

TEST(CodeBuffer, RefusesInstructionsTheOptionsDoNotAllow)
{
    struct Case {
        const char* name;
        void (*emit_one)(x86::Compiler&, const x86::Xmm&);
        bool options::*flag;
    };
    const Case cases[] = {
        {"pmulhrsw needs SSSE3", [](x86::Compiler& cc, const x86::Xmm& v) { cc.pmulhrsw(v, v); }, &options::ssse3},
        {"pmovsxwd needs SSE4.1", [](x86::Compiler& cc, const x86::Xmm& v) { cc.pmovsxwd(v, v); }, &options::sse41},
        {"vaddps needs AVX", [](x86::Compiler& cc, const x86::Xmm& v) { cc.vaddps(v, v, v); }, &options::avx},
    };
    const options host(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options allowed(false);
        // With the other flags left off, acceptance below can come from this flag alone.
        allowed.*c.flag = true;
        EXPECT_EQ(build_with(options(false), c.emit_one), nullptr);
        if (host.*c.flag) {
            EXPECT_NE(build_with(allowed, c.emit_one), nullptr);
        }
    }
}

TEST(CodeBuffer, RefusesCodeWithEmitterErrors)
{
    // An immediate that the instruction cannot encode is reported to the buffer, not ignored.
    const options o(false);
    // shufps takes an immediate as its third operand, so a register there matches no form of the
    // instruction.
    EXPECT_EQ(
        build_with(o, [](x86::Compiler& cc, const x86::Xmm& v) { cc.emit(x86::Inst::kIdShufps, v, v, v); }), nullptr);
}

} // namespace
} // namespace hnni::jit
