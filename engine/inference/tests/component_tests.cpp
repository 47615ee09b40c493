/*
 * Checks the ownership and copying rules of the component tree and of the parameter pool behind
 * it. A pool creates matrices and vectors and numbers them, and data components and layers point
 * at those objects. To move a model, the pool is copied first and the tree is then cloned with the
 * new pool, where parameters keep their numbers. Cloning with a null pool shares the original
 * parameters instead.
 */
#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/tests/test_support.h"

namespace {

using namespace inference_test;

// Records the order in which components are destroyed.
struct tracked : hnni::component {
    // The log is held by reference, so it must outlive the component: the destructor still writes
    // to it.
    tracked(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    ~tracked() override { m_log.push_back(m_id); }
    std::vector<int>& m_log;
    int m_id;
};

TEST(Component, DestroysChildrenInOrderSkippingNulls)
{
    std::vector<int> log;
    {
        // The inner block ends the parent's life, so both destructors have written to the log
        // before it is compared.
        hnni::component parent;
        parent.m_children.push_back(std::make_unique<tracked>(log, 1));
        parent.m_children.push_back(nullptr);
        parent.m_children.push_back(std::make_unique<tracked>(log, 2));
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(Component, PlainModulesDoNothingAndCannotBeCopied)
{
    hnni::backend_fallback backend;
    hnni::module plain(&backend);
    EXPECT_EQ(plain.delay(), 0);
    EXPECT_EQ(plain.downsampling(), 1);
    EXPECT_EQ(plain.upsampling(), 1);
    EXPECT_FALSE(plain.in_place());
    // A plain module has no copy. This null is what leaves the empty slot in the copied list
    // below.
    EXPECT_EQ(plain.clone(nullptr), nullptr);

    // The output starts with other frames and another final flag than the input, so a forward that
    // wrote either would show.
    hnni::sequence out = make_sequence(backend, {{1, 2}}, true);
    const hnni::sequence in = make_sequence(backend, {{3}}, false);
    plain.forward(&out, in);
    expect_frames_near(out, {{1, 2}}, 0.0f);
    EXPECT_TRUE(out.final);

    // The caller keeps the vector it hands to forward_one.
    auto frame = make_vector(backend, {5});
    plain.forward_one(&out, frame.get(), true);
    EXPECT_EQ(frame->get(0), 5.0f);

    hnni::list group(&backend);
    group.m_name = "cmpg1";
    group.m_children.push_back(std::make_unique<hnni::module>(&backend));
    auto copy = group.clone(nullptr);
    ASSERT_EQ(copy->m_children.size(), 1u);
    // The slot stays although the child's clone is null, so children keep their positions in the
    // copy.
    EXPECT_EQ(copy->m_children[0], nullptr);
    EXPECT_TRUE(copy->m_name.empty());
}

TEST(ParameterPool, NumbersObjectsInOneSequence)
{
    hnni::backend_fallback backend;
    hnni::parameter_pool pool(&backend);
    hnni::matrix_dense* m = pool.new_matrix_dense(2, 2, true);
    hnni::vector* v = pool.new_vector(3, true);
    // Matrices and vectors draw on one counter: the matrix takes 0 and the vector 1. A number
    // therefore names one object of one kind, and looking up 0 as a vector gives null.
    EXPECT_EQ(m->m_id, 0);
    EXPECT_EQ(v->m_id, 1);
    EXPECT_EQ(pool.find_matrix(0), m);
    EXPECT_EQ(pool.find_vector(1), v);
    EXPECT_EQ(pool.find_vector(0), nullptr);
    EXPECT_EQ(pool.find_matrix(7), nullptr);
}

TEST(ParameterPool, CopiesKeepNumbersAndValuesAndStayIndependent)
{
    hnni::backend_fallback backend;
    hnni::backend_eigen other;
    hnni::parameter_pool pool(&backend);
    pool.new_matrix_dense(1, 2, true)->set(0, 1, 4.0f);
    pool.new_vector(1, true)->set(0, 3.0f);

    auto same = pool.clone();
    auto moved = pool.clone_to(&other);
    for (auto* copy : {same.get(), moved.get()}) {
        EXPECT_EQ(static_cast<hnni::matrix_dense*>(copy->find_matrix(0))->get(0, 1), 4.0f);
        EXPECT_EQ(copy->find_vector(1)->get(0), 3.0f);
        EXPECT_EQ(copy->find_vector(1)->m_id, 1);
        // Numbers 0 and 1 came with the copy, so the next is 2. Starting again at 0 would let two
        // objects answer to one number.
        EXPECT_EQ(copy->new_vector(1, true)->m_id, 2) << "the copy continues the numbering";
    }
    EXPECT_EQ(moved->find_matrix(0)->backend(), &other);
    same->find_vector(1)->set(0, 9.0f);
    EXPECT_EQ(pool.find_vector(1)->get(0), 3.0f);
}

TEST(ParameterPool, RefusesToCopyQuantizedMatricesOntoABackendWithoutThem)
{
    hnni::backend_fallback backend;
    hnni::backend_eigen eigen;
    hnni::parameter_pool pool(&backend);
    const float scale = 1.0f;
    const std::int8_t weight = 1;
    ASSERT_NE(pool.new_matrix_dense_quantized(1, 1, 8, 0, &scale, &weight, nullptr), nullptr);
    // The copy throws as a whole: a pool without this matrix would have nothing under its number.
    EXPECT_THROW(pool.clone_to(&eigen), std::invalid_argument);

    hnni::parameter_pool eigen_pool(&eigen);
    // Asked directly, the pool returns null instead of throwing, and registers nothing.
    EXPECT_EQ(eigen_pool.new_matrix_dense_quantized(1, 1, 8, 0, &scale, &weight, nullptr), nullptr);
    EXPECT_EQ(eigen_pool.matrix_count(), 0u);
}

TEST(DataComponents, ClonesShareOrLookUpTheirParameters)
{
    hnni::backend_fallback backend;
    hnni::backend_eigen other;
    hnni::parameter_pool pool(&backend);
    hnni::comp_vector holder(pool.new_vector(2, true));
    hnni::comp_matrix matrix_holder(pool.new_matrix_dense(1, 1, true));
    matrix_holder.m_children.push_back(std::make_unique<hnni::list>(&backend));

    auto shared = holder.clone(nullptr);
    // With a null pool the copy points at the very same vector, not at an equal one.
    EXPECT_EQ(hnni::child_vector(shared.get()), holder.m_vector);

    auto moved_pool = pool.clone_to(&other);
    // The pool has to be cloned before the component, which takes the matrix of the same number
    // from it.
    auto moved = matrix_holder.clone(moved_pool.get());
    hnni::matrix* moved_matrix = hnni::child_matrix(moved.get());
    EXPECT_EQ(moved_matrix->m_id, matrix_holder.m_matrix->m_id);
    EXPECT_EQ(moved_matrix->backend(), &other);
    EXPECT_EQ(moved->m_backend, &other);
    EXPECT_TRUE(moved->m_children.empty()) << "data components lose stray children when copied";
}

TEST(DataComponents, RuntimeMatricesOwnTheirMatrix)
{
    hnni::backend_fallback backend;
    hnni::backend_eigen other;
    hnni::parameter_pool other_pool(&other);
    hnni::runtime_matrix held(make_dense(backend, 1, 2, {1, 2}));
    auto copy = held.clone(&other_pool);
    auto& moved = static_cast<hnni::runtime_matrix&>(*copy);
    EXPECT_EQ(moved.m_matrix->backend(), &other);
    EXPECT_EQ(static_cast<hnni::matrix_dense&>(*moved.m_matrix).get(0, 1), 2.0f);
    // The copy owns its matrix. The pool passed to clone decides the backend but registers
    // nothing.
    EXPECT_EQ(other_pool.matrix_count(), 0u);
}

TEST(DataComponents, FreshLayersRegisterTheirParameters)
{
    hnni::backend_fallback backend;
    hnni::parameter_pool pool(&backend);
    // Three inputs, two outputs and a bias: the constructor itself adds one matrix and one vector
    // to the pool.
    hnni::layer_linear layer(pool, 3, 2, true);
    EXPECT_EQ(layer.input_size(), 3);
    EXPECT_EQ(layer.output_size(), 2);
    EXPECT_EQ(pool.matrix_count(), 1u);
    EXPECT_EQ(pool.vector_count(), 1u);
    EXPECT_NE(layer.m_bias, nullptr);
}

} // namespace
