/*
 * Checks how byte images become component trees and which error code each kind of broken image
 * leaves behind. The tests build nodes with the modelimage helpers, damage either the node or the
 * finished bytes, and pass the result to the fixture's load. A failed load returns null and its
 * reason is read from loader.error(), so the code has to be read before another failing load
 * replaces it. Other tests register their own factories, or look at what loaded parameters leave
 * in the pool.
 */
#include "engine/inference/activations.h"
#include "engine/inference/data_components.h"
#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/tests/sample_models.h"
#include "engine/inference/tests/test_support.h"
#include "tools/modelimage/model_image.h"

#include <new>

namespace {

using namespace inference_test;
using modelimage::make_node;
using modelimage::node;
using modelimage::writer;
using bytes = std::vector<std::uint8_t>;

// The pool holds the address of the backend and the loader is built on the pool, so the order of
// these members matters: they are built top down and destroyed in reverse. GoogleTest makes a new
// fixture for each test, so ids, handlers and the error code start fresh.
struct LoaderFixture : ::testing::Test {
    hnni::backend_fallback backend;
    hnni::parameter_pool pool{&backend};
    hnni::loader loader{pool};

    std::unique_ptr<hnni::component> load(const bytes& image)
    {
        return loader.load(image.data(), static_cast<int>(image.size()));
    }
};

// Builds the eight bytes that open an image, four of file magic and four of version, with no node
// after them.
bytes header(std::uint32_t version)
{
    writer w;
    w.u8(0xFF).u8(0x00).u8(0xCA).u8(0x7F).u32(version);
    return w.data;
}

TEST_F(LoaderFixture, RefusesBadHeadersWithTheirCodes)
{
    const bytes good = modelimage::image(make_node("cmpg0"));
    bytes bad_magic = good;
    bad_magic[1] = 0x01;
    bytes top_bit_version = good;
    // The version sits in bytes 4 to 7 with its lowest byte first, so this sets its top bit. Read
    // as a signed number it would be negative and could slip past a plain upper limit.
    top_bit_version[7] = 0x80;
    struct Case {
        const char* name;
        bytes image;
        int error;
    };
    // Seven bytes are one short of the header. A complete header followed by nothing is truncated
    // as well, since an image needs a root node.
    const Case cases[] = {
        {"seven bytes", bytes(good.begin(), good.begin() + 7), hnni::loader::error_truncated},
        {"header without a node", header(1), hnni::loader::error_truncated},
        {"file magic", bad_magic, hnni::loader::error_magic},
        {"version 2", modelimage::image(make_node("cmpg0"), 2), hnni::loader::error_version},
        {"version with the top bit", top_bit_version, hnni::loader::error_version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.image), nullptr);
        EXPECT_EQ(loader.error(), c.error);
    }
    // Version 0 is accepted, so the version check is an upper limit and not a test for one value.
    EXPECT_NE(load(modelimage::image(make_node("cmpg0"), 0)), nullptr);
}

TEST_F(LoaderFixture, ReadsNodesAndTheirBoundaries)
{
    node alternative = make_node("cmpg0");
    // A second node magic, differing in one byte, is accepted too.
    alternative.magic = {0xFF, 0x40, 0xCA, 0x7F};
    EXPECT_NE(load(modelimage::image(alternative)), nullptr);

    // 4 to 19 bytes left after a node magic: the header does not fit.
    bytes short_header = header(1);
    // Two bytes follow the magic, too few for the rest of a node header. The code to expect is
    // error_magic, not error_truncated.
    short_header.insert(short_header.end(), {0xFF, 0x41, 0xCA, 0x7F, 'c', 'm'});
    EXPECT_EQ(load(short_header), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_magic);

    node data_to_the_end = make_node("cmpg0", {}, {1, 2, 3});
    bytes exact = modelimage::image(data_to_the_end);
    EXPECT_NE(load(exact), nullptr);
    // Three bytes of data that end exactly at the end of the image are fine; claiming four would
    // read one byte past it.
    data_to_the_end.declared_data_size = 4;
    EXPECT_EQ(load(modelimage::image(data_to_the_end)), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_truncated);

    node negative_count = make_node("cmpg0");
    // A negative count is read as no children. The two bytes appended below also show that
    // whatever follows the root node is ignored.
    negative_count.declared_child_count = -1;
    bytes trailing = modelimage::image(negative_count);
    trailing.insert(trailing.end(), {0xAB, 0xCD});
    auto root = load(trailing);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->m_children.empty());
    EXPECT_EQ(root->m_name, "cmpg0");
}

TEST_F(LoaderFixture, AFailingDescendantFailsTheLoadWithItsCode)
{
    // The unknown tag sits two levels below the root, next to a sibling that loads. One refused
    // node still fails the whole load.
    const node deep = make_node("cmpg1", {make_node("cmpg0"), make_node("cmpg1", {make_node("nosuch")})});
    EXPECT_EQ(load(modelimage::image(deep)), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_refused);

    node broken_child = make_node("cmpg0");
    // The code of the child has to reach the caller unchanged: error_magic, not the error_refused
    // of a parent that lacks a child.
    broken_child.magic = {0, 0, 0, 0};
    EXPECT_EQ(load(modelimage::image(make_node("cmpg1", {broken_child}))), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_magic);

    // A later success leaves the code of the earlier failure.
    EXPECT_NE(load(modelimage::image(make_node("cmpg1"))), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_magic);
}

TEST_F(LoaderFixture, FirstRegistrationOfATagWinsAndFactoriesSeeTheirChildren)
{
    int built_by_replacement = 0;
    // The loader already has a handler for prim0, so this one must never run. If it replaced the
    // first, its null result would make the load below fail.
    loader.register_handler("prim0", [&](const unsigned char*, int, std::vector<const hnni::component*>) {
        ++built_by_replacement;
        return std::unique_ptr<hnni::component>();
    });
    std::size_t children_seen = 0;
    std::string data_seen;
    // Children are built before their parent, so the factory already sees the finished matrix in
    // kids. It gets plain pointers; the tree holds the child afterwards, as the checks on
    // root->m_children show.
    loader.register_handler("mine", [&](const unsigned char* data, int size, std::vector<const hnni::component*> kids) {
        children_seen = kids.size();
        data_seen.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        return std::make_unique<hnni::list>(&backend);
    });
    auto root = load(modelimage::image(make_node("mine", {modelimage::dense_matrix(1, 1, {2.0f})}, {'a', 'b'})));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(built_by_replacement, 0);
    EXPECT_EQ(children_seen, 1u);
    EXPECT_EQ(data_seen, "ab");
    ASSERT_EQ(root->m_children.size(), 1u);
    EXPECT_EQ(root->m_children[0]->m_name, "prim0");
}

TEST_F(LoaderFixture, ExhaustedMemoryIsAnErrorResult)
{
    // The exception starts in a nested factory, yet load has to turn it into a null result with
    // its own code and let nothing escape to the caller.
    loader.register_handler("greedy", [](const unsigned char*, int, std::vector<const hnni::component*>)
                                          -> std::unique_ptr<hnni::component> { throw std::bad_alloc(); });
    EXPECT_EQ(load(modelimage::image(make_node("cmpg1", {make_node("greedy")}))), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_out_of_memory);
}

TEST_F(LoaderFixture, NestingIsBounded)
{
    node chain = make_node("cmpg1");
    // Wraps the first node max_nesting_depth + 1 times, so with a limit of 3 the innermost node
    // would sit 4 levels below the root. The bound keeps a small image from driving the recursion
    // arbitrarily deep.
    for (int depth = 0; depth < hnni::loader::max_nesting_depth + 1; ++depth)
        chain = make_node("cmpg1", {std::move(chain)});
    EXPECT_EQ(load(modelimage::image(chain)), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_too_deep);
}

TEST_F(LoaderFixture, DenseParametersAreStoredRowByRow)
{
    auto root = load(modelimage::image(modelimage::dense_matrix(2, 3, {1, 2, 3, 4, 5, 6})));
    auto* m = dynamic_cast<hnni::matrix_dense*>(hnni::child_matrix(root.get()));
    ASSERT_NE(m, nullptr);
    // Element (1, 0) is the fourth value when the rows are stored one after another; stored by
    // columns it would be 2.
    EXPECT_EQ(m->get(1, 0), 4.0f);
    // The first matrix of a new pool gets id 0, and looking up that id returns the very object the
    // tree refers to, not a copy.
    EXPECT_EQ(m->m_id, 0);
    EXPECT_EQ(pool.find_matrix(0), m);
}

TEST_F(LoaderFixture, RuntimeMatricesStayOutOfThePool)
{
    auto root = load(modelimage::image(modelimage::runtime_matrix(1, 2, {7, 8})));
    auto* held = dynamic_cast<hnni::runtime_matrix*>(root.get());
    ASSERT_NE(held, nullptr);
    // An id of -1 marks a matrix that the pool does not know, so a clone of the pool does not
    // carry it either.
    EXPECT_EQ(held->m_matrix->m_id, -1);
    EXPECT_EQ(pool.matrix_count(), 0u);
    EXPECT_EQ(pool.clone()->matrix_count(), 0u);
}

TEST_F(LoaderFixture, ParametricActivationsNeedExactlyFourBytes)
{
    writer slope;
    slope.f32(0.25f);
    auto leaky = load(modelimage::image(make_node("moda3", {}, slope.data)));
    ASSERT_NE(dynamic_cast<hnni::actv_leakyrelu*>(leaky.get()), nullptr);
    EXPECT_EQ(static_cast<hnni::actv_leakyrelu&>(*leaky).m_slope, 0.25f);

    // The writer appends, so the data is now eight bytes long. Extra bytes are refused just like
    // missing ones.
    slope.f32(0.5f);
    EXPECT_EQ(load(modelimage::image(make_node("moda3", {}, slope.data))), nullptr);
    EXPECT_EQ(load(modelimage::image(make_node("moda4", {}, {}))), nullptr);
    EXPECT_EQ(loader.error(), hnni::loader::error_refused);
}

TEST_F(LoaderFixture, AdaptiveSoftmaxDataIsCheckedAndReported)
{
    // The declared count is passed apart from the list so that the two can disagree. The head's 4
    // scores fit a first cutoff of 2 plus 2 clusters, and each cluster has 2 outputs, so the
    // cutoffs 2, 4, 6 are the matching set.
    const auto softmax_node = [](std::uint32_t in_size, std::uint32_t cutoff_count, std::vector<int> cutoffs) {
        writer w;
        w.u32(in_size).u32(cutoff_count);
        for (int c : cutoffs)
            w.i32(c);
        // A head of 4 scores and clusters of 2.
        return make_node("moda6", {linear_node(4, 4, false, 1), make_node("cmpg1", {linear_node(4, 2, false, 2), linear_node(4, 2, false, 3)})},
                         w.data);
    };
    EXPECT_NE(load(modelimage::image(softmax_node(4, 3, {2, 4, 6}))), nullptr);

    struct Case {
        node n;
        const char* message;
    };
    // Each row breaks one rule. A first cutoff of 3 would need 3 + 2 = 5 head scores, but there
    // are 4. With 2, 4, 7 the second cluster, counted as #1, would have to cover 7 - 4 = 3 outputs
    // with only 2.
    const Case cases[] = {
        {softmax_node(4, 3, {2, 4, 6, 8}), "[loader:adaptive_softma] invalid `n_cutoff` 3\n"},
        {softmax_node(70000, 3, {2, 4, 6}), "[loader:adaptive_softma] `in_size` 70000 too large\n"},
        {make_node("moda6", {}, {1, 2, 3}), "[loader:adaptive_softma] invalid data\n"},
        {softmax_node(4, 2, {2, 4}), "[adaptive_softmax] n_cluster=2 but len(cutoffs)=2 (expected 1)\n"},
        {softmax_node(4, 3, {2, 6, 4}), "[adaptive_softmax] cutoffs must start above 0 and increase\n"},
        {softmax_node(0, 3, {2, 4, 6}), "[adaptive_softmax] invalid parameter\n"},
        {softmax_node(4, 3, {3, 5, 7}), "[adaptive_softmax] the head has no parameters for that many scores\n"},
        {softmax_node(4, 3, {2, 4, 7}), "[adaptive_softmax] cluster #1 has no parameters for 3 scores\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ::testing::internal::CaptureStderr();
        // The load has to run between starting the capture and fetching it. Fetching also ends the
        // capture, without which the next row could not start its own, so these checks must not
        // leave the loop early.
        EXPECT_EQ(load(modelimage::image(c.n)), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    }
}

} // namespace
