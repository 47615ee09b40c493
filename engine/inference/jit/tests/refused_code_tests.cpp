// When the system refuses executable memory, no kernel can be added to the runtime: every
// operation must still compute its result through the portable path. Run in a child process
// whose seccomp filter makes every executable mapping fail, so the test process keeps its JIT.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/jit/backend_asmjit.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>

namespace hnni {
namespace {

bool refuse_executable_memory()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

constexpr int kCannotRefuse = 77;

// Exit status: 0 when every operation matched the portable backend, kCannotRefuse when this
// system does not let the process refuse itself executable memory, else the failing step.
int run_without_executable_memory()
{
    if (!refuse_executable_memory())
        return kCannotRefuse;
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED)
        return kCannotRefuse;

    backend_asmjit jit{backend_asmjit::options(true)};
    backend_fallback portable;
    const int n = 37;
    auto x = jit.new_vector(n, false, false), px = portable.new_vector(n, false, false);
    for (int i = 0; i < n; ++i) {
        x->set(i, 0.1f * i - 1.5f);
        px->set(i, 0.1f * i - 1.5f);
    }
    auto close = [&](const vector& a, const vector& b) {
        for (int i = 0; i < a.size(); ++i)
            if (std::fabs(a.get(i) - b.get(i)) > 1e-4f * std::max(1.0f, std::fabs(b.get(i))))
                return false;
        return true;
    };
    auto y = jit.new_vector(n, true, false), py = portable.new_vector(n, true, false);
    x->tanh(*y);
    px->tanh(*py);
    if (!close(*y, *py))
        return 1;
    x->softmax(*y);
    px->softmax(*py);
    if (!close(*y, *py))
        return 2;
    x->scale_add_to(*y, 0.5f);
    px->scale_add_to(*py, 0.5f);
    if (!close(*y, *py))
        return 3;

    auto dense = jit.new_matrix_dense(n, n, true, true);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            dense->set(i, j, std::sin(0.3f * i + j));
    auto reference = dense->clone_to(&portable, true);
    dense->mul(*y, *x);
    reference->mul(*py, *px);
    if (!close(*y, *py))
        return 4;

    const int col_index[3] = {0, 2, 1}, row_ptr[3] = {0, 2, 3};
    float values[3 * 8 * 3];
    for (int k = 0; k < 72; ++k)
        values[k] = 0.05f * k - 1.0f;
    auto sparse = jit.new_matrix_sparse(col_index, row_ptr, values, {2, 3, 8, 3, 3});
    auto sparse_reference = sparse->clone_to(&portable, true);
    auto x9 = jit.new_vector(9, false, false), px9 = portable.new_vector(9, false, false);
    auto y16 = jit.new_vector(16, true, false), py16 = portable.new_vector(16, true, false);
    for (int i = 0; i < 9; ++i) {
        x9->set(i, 1.0f - 0.2f * i);
        px9->set(i, 1.0f - 0.2f * i);
    }
    sparse->mul_add(*y16, *x9);
    sparse_reference->mul_add(*py16, *px9);
    if (!close(*y16, *py16))
        return 5;
    // The refusal is remembered as a null kernel, not retried on every call.
    const auto tanh_kernel = jit.impl().tanh_cache.find(jit::size_key{n});
    return tanh_kernel.has_value() && *tanh_kernel == nullptr ? 0 : 6;
}

TEST(RefusedExecutableMemory, EveryOperationTakesThePortablePath)
{
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
        _exit(run_without_executable_memory());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed (signal " << WTERMSIG(status) << ")";
    if (WEXITSTATUS(status) == kCannotRefuse)
        GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace hnni
