#pragma once
// One function of machine code on its way into a JIT runtime: the code holder, the first error
// any emitter reported, and the last step that checks the code and adds it to the runtime.
// Private to the thread that generates the kernel.

#include "engine/inference/jit/options.h"

#include <asmjit/x86.h>

namespace hnni::jit {

// The processor features generated code may rely on: the x86-64 baseline plus the
// extensions the options record allows.
asmjit::CpuFeatures allowed_features(const options& o);

// True when every instruction recorded in `builder` runs on a processor with `allowed`.
bool uses_only(const asmjit::BaseBuilder& builder, const asmjit::CpuFeatures& allowed);

class code_buffer {
public:
    explicit code_buffer(asmjit::JitRuntime& runtime);
    code_buffer(const code_buffer&) = delete;
    code_buffer& operator=(const code_buffer&) = delete;

    asmjit::CodeHolder& holder() { return m_code; }

    // Runs the builder's passes, refuses code that needs a feature the options do not allow,
    // then serializes it and adds it to the runtime. Null when any step failed, so that a
    // caller never runs code the processor may lack or that was emitted with errors.
    void* finish(asmjit::BaseBuilder& builder, const options& o);

    template <typename Kernel> Kernel finish_as(asmjit::BaseBuilder& builder, const options& o)
    {
        return reinterpret_cast<Kernel>(finish(builder, o));
    }

private:
    struct error_recorder : asmjit::ErrorHandler {
        asmjit::Error first = asmjit::kErrorOk;
        void handleError(asmjit::Error err, const char* message, asmjit::BaseEmitter* origin) override;
    };

    asmjit::JitRuntime& m_runtime;
    error_recorder m_errors;
    asmjit::CodeHolder m_code;
};

} // namespace hnni::jit
