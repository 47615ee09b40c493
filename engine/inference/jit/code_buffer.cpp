/*
 * Carries one builder's instructions through asmjit's passes, a feature check and serialization
 * into executable memory. The constructor attaches the recorder to the code holder, so errors
 * raised while a kernel is being emitted are remembered and make finish return null later, without
 * a test after each instruction.
 */
#include "engine/inference/jit/code_buffer.h"

namespace hnni::jit {

using Feature = asmjit::CpuFeatures::X86;

asmjit::CpuFeatures allowed_features(const options& o)
{
    asmjit::CpuFeatures features;
    auto& x86 = features.x86();
    x86.add(Feature::kI486, Feature::kCMOV, Feature::kSSE, Feature::kSSE2);
    x86.addIf(o.ssse3, Feature::kSSSE3);
    x86.addIf(o.sse41, Feature::kSSE4_1);
    x86.addIf(o.avx, Feature::kAVX);
    x86.addIf(o.avx2, Feature::kAVX2);
    x86.addIf(o.fma, Feature::kFMA);
    x86.addIf(o.f16c, Feature::kF16C);
    return features;
}

bool uses_only(const asmjit::BaseBuilder& builder, const asmjit::CpuFeatures& allowed)
{
    for (const asmjit::BaseNode* node = builder.firstNode(); node != nullptr; node = node->next()) {
        // Labels, alignment and other nodes that are not instructions need no processor feature.
        if (!node->isInst())
            continue;
        const auto* inst = node->as<asmjit::InstNode>();
        asmjit::CpuFeatures needed;
        // An instruction whose needs cannot be determined counts as not allowed.
        if (asmjit::InstAPI::queryFeatures(builder.arch(), inst->baseInst(), inst->operands(), inst->opCount(), &needed)
            != asmjit::kErrorOk)
            return false;
        if (!allowed.data().hasAll(needed.data()))
            return false;
    }
    return true;
}

void code_buffer::error_recorder::handleError(asmjit::Error err, const char*, asmjit::BaseEmitter*)
{
    // Returning instead of throwing lets emission go on; later errors may merely follow from the
    // first, so that one is kept.
    if (first == asmjit::kErrorOk)
        first = err;
}

code_buffer::code_buffer(asmjit::JitRuntime& runtime)
    : m_runtime(runtime)
{
    m_code.init(runtime.environment());
    m_code.setErrorHandler(&m_errors);
}

void* code_buffer::finish(asmjit::BaseBuilder& builder, const options& o)
{
    if (m_errors.first != asmjit::kErrorOk || builder.runPasses() != asmjit::kErrorOk)
        return nullptr;
    // The check comes after runPasses because register allocation can add moves and spills, which
    // must be checked too.
    if (!uses_only(builder, allowed_features(o)))
        return nullptr;

    asmjit::x86::Assembler assembler(&m_code);
    if (builder.serializeTo(&assembler) != asmjit::kErrorOk || m_errors.first != asmjit::kErrorOk)
        return nullptr;

    void* entry = nullptr;
    if (m_runtime.add(&entry, &m_code) != asmjit::kErrorOk)
        return nullptr;
    return entry;
}

} // namespace hnni::jit
