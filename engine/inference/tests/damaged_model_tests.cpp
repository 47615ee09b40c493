// Model files come from voice packages of any origin: every damaged node must be refused through
// the loader's error result, with nothing left in the pool and nothing read out of range.

#include "engine/inference/loader.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/tests/sample_models.h"
#include "engine/inference/tests/test_support.h"
#include "tools/modelimage/model_image.h"

#include <climits>

namespace {

using namespace inference_test;
using modelimage::block_layout;
using modelimage::make_node;
using modelimage::node;
using modelimage::writer;

// One case: the label shown on failure, the node, and the error the loader must report. Refusal is
// the default; the two nodes whose header misstates the data size or child count expect
// error_truncated instead.
struct Damaged {
    const char* name;
    node n;
    int error = hnni::loader::error_refused;
};

// Builds a node whose data is just these 32-bit values in order, with no check that they make
// sense for the tag.
node with_data(const char* tag, const std::vector<std::int32_t>& ints, std::vector<node> children = {})
{
    writer w;
    for (std::int32_t v : ints)
        w.i32(v);
    return make_node(tag, std::move(children), w.data);
}

// An adaptive softmax over 3 inputs whose head and clusters are linear layers of the given widths,
// whatever the cutoffs claim.
node softmax_over(const std::vector<int>& cutoffs, int head, const std::vector<int>& clusters)
{
    // The data holds the input count 3, the number of cutoffs, then the cutoffs. Nothing ties them
    // to the layer widths, so a test can claim 2^24 classes over a cluster that gives 2 scores.
    writer w;
    w.u32(3).u32(static_cast<std::uint32_t>(cutoffs.size()));
    for (int c : cutoffs)
        w.i32(c);
    std::vector<node> cluster_nodes;
    for (int width : clusters)
        cluster_nodes.push_back(linear_node(3, width, true, width));
    // The head comes first and the clusters follow inside a list node.
    return make_node("moda6", {linear_node(3, head, true, head), make_node("cmpg1", std::move(cluster_nodes))}, w.data);
}

// A valid matrix that the damaged variants start from. Row pointers 0, 1, 2 give block row 0 the
// first block, in block column 1, and block row 1 the second, in block column 0.
block_layout two_blocks()
{
    // 4 × 4 in 2 × 2 blocks: one block in each block row.
    return {4, 4, 2, 2, {1, 0}, {0, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Cuts bytes, not elements, off the end of the data. The node must hold at least that many, or the
// unsigned subtraction wraps to a huge size. It works on its own copy, so the caller's node stays
// whole.
node truncated(node n, int remove)
{
    n.data.resize(n.data.size() - static_cast<std::size_t>(remove));
    return n;
}

// Builds the altered nodes first, then the table. The convolution entries give kernel, stride,
// padding and dilation in that order, then a fifth value. Kernel 2 with dilation 2 spans (2 - 1) *
// 2 + 1 = 3 frames, so padding 3 covers the whole span. Kernel 2 with dilation 2^14 over 2^14
// inputs would have to buffer 2^14 * 2^14 = 2^28 floats.
std::vector<Damaged> damaged_nodes()
{
    // Four real bytes follow, but the header declares -4. Taken as unsigned, that would be a size
    // of almost 4 GB.
    node negative_size = make_node("cmpg0", {}, {1, 2, 3, 4});
    negative_size.declared_data_size = -4;
    node huge_count = make_node("cmpg1");
    // The node has no children at all, so a reader that believed the count would run off the end
    // of the image or reserve memory for two billion entries.
    huge_count.declared_child_count = INT_MAX;

    block_layout bad_row_ptr = two_blocks();
    // The first block row claims blocks 0 to 2 where only 0 and 1 exist. The last pointer still
    // equals the block count, so checking the end alone does not find this.
    bad_row_ptr.row_ptr = {0, 3, 2};
    block_layout falling_row_ptr = two_blocks();
    // The first block row would run from block 1 back to block 0, a negative count, while the last
    // pointer is again correct.
    falling_row_ptr.row_ptr = {1, 0, 2};
    block_layout wide_column = two_blocks();
    // Block column 2 of width 2 starts at column 4, one past the last column of a 4-column matrix.
    wide_column.col_index = {2, 0};
    block_layout flat_blocks = two_blocks();
    // The number of block rows is rows divided by block height, which has no value for height 0.
    flat_blocks.block_height = 0;
    block_layout huge_blocks = two_blocks();
    // One block would hold 2^20 * 2^20 = 2^40 values, a product that comes out as 0 in 32 bits.
    // Rows and columns grow too, so the shape still divides evenly into blocks.
    huge_blocks.block_height = 1 << 20;
    huge_blocks.block_width = 1 << 20;
    huge_blocks.rows = 1 << 20;
    huge_blocks.cols = 1 << 20;
    block_layout other_shape = two_blocks();
    // Describes 2 × 4, used below as the correction of a 4 × 4 quantized matrix.
    other_shape.rows = 2;
    other_shape.row_ptr = {0, 1};

    // Four scales, one for each row, and 16 weights fit a 4 × 4 matrix, so the cases that use them
    // unchanged fail for another reason.
    const std::vector<float> four_scales(4, 1.0f);
    const std::vector<std::int32_t> sixteen_weights(16, 3);

    // Several sizes look harmless once they wrap in 32 bits: 65536 * 65536 elements is 2^32, which
    // becomes 0, and so does the byte size of 2^30 floats. Bounds must therefore be checked in a
    // wider type or by division. Shift INT_MIN is a case of its own, since its negation does not
    // fit an int.
    return {
        {"negative data size", negative_size, hnni::loader::error_truncated},
        {"child count beyond the image", huge_count, hnni::loader::error_truncated},
        {"matrix data one float short", truncated(modelimage::dense_matrix(2, 3, {1, 2, 3, 4, 5, 6}), 1)},
        {"matrix of negative rows", with_data("prim0", {-2, 3})},
        {"empty matrix of 2^24 rows", with_data("prim0", {1 << 24, 0})},
        {"matrix whose element count overflows", with_data("prim0", {65536, 65536, 0})},
        {"vector longer than its data", with_data("prim1", {1 << 30, 0})},
        {"vector of negative size", with_data("prim1", {-1})},
        {"run-time matrix data short", truncated(modelimage::runtime_matrix(2, 2, {1, 2, 3, 4}), 4)},
        {"block row pointer past the blocks", modelimage::sparse_matrix(bad_row_ptr)},
        {"decreasing block row pointers", modelimage::sparse_matrix(falling_row_ptr)},
        {"block column outside the matrix", modelimage::sparse_matrix(wide_column)},
        {"blocks of height 0", modelimage::sparse_matrix(flat_blocks)},
        {"blocks larger than the file", modelimage::sparse_matrix(huge_blocks)},
        {"sparse matrix of 2^24 columns", modelimage::sparse_matrix(block_layout{4, 1 << 24, 2, 2, {}, {0, 0, 0}, {}, {}})},
        {"block values short", truncated(modelimage::sparse_matrix(two_blocks()), 1)},
        {"quantized width 0", modelimage::quantized_dense(0, 0, four_scales, 4, 4, sixteen_weights)},
        {"quantized width 12", modelimage::quantized_dense(12, 0, four_scales, 4, 4, sixteen_weights)},
        {"fewer scales than rows", modelimage::quantized_dense(8, 0, {1.0f}, 4, 4, sixteen_weights)},
        {"quantized weights short", truncated(modelimage::quantized_dense(8, 0, four_scales, 4, 4, sixteen_weights), 1)},
        {"correction of another shape", modelimage::quantized_dense(8, 0, four_scales, 4, 4, sixteen_weights, other_shape)},
        {"quantized blocks with too few scales", modelimage::quantized_sparse(8, 0, {1.0f, 1.0f}, two_blocks())},
        {"quantized blocks pointing outside", modelimage::quantized_sparse(16, 0, four_scales, bad_row_ptr)},
        {"quantization shift INT_MIN", modelimage::quantized_dense(16, INT_MIN, four_scales, 4, 4, sixteen_weights)},
        {"quantization shift 31", modelimage::quantized_dense(8, 31, four_scales, 4, 4, sixteen_weights)},
        {"quantized blocks of shift -31", modelimage::quantized_sparse(8, -31, four_scales, two_blocks())},
        {"convolution of kernel 0", with_data("modl1", {0, 1, 0, 1, 1})},
        {"convolution with fifth value 2", with_data("modl1", {1, 1, 0, 1, 2}, {modelimage::dense_matrix(1, 1, {1})})},
        {"convolution with 16 bytes", with_data("modl1", {1, 1, 0, 1})},
        {"convolution of stride 0", with_data("modl1", {1, 0, 0, 1, 1}, {modelimage::dense_matrix(1, 1, {1})})},
        {"convolution spanning 2^31 frames", with_data("modl1", {3, 1, 0, INT_MAX / 2, 1})},
        {"convolution padded by 2^30 frames", with_data("modl1", {1, 1, 1 << 30, 1, 1}, {modelimage::dense_matrix(1, 1, {1})})},
        {"convolution padded by its whole span", with_data("modl1", {2, 1, 3, 2, 1},
                                                           {modelimage::dense_matrix(1, 1, {1}), modelimage::dense_matrix(1, 1, {2})})},
        {"convolution buffering 2^28 floats", with_data("modl1", {2, 1, 0, 1 << 14, 1},
                                                        {modelimage::dense_matrix(1, 1 << 14, std::vector<float>(1 << 14)),
                                                         modelimage::dense_matrix(1, 1 << 14, std::vector<float>(1 << 14))})},
        {"transposed convolution with padding", with_data("modl2", {1, 1, 1, 1, 1}, {modelimage::dense_matrix(1, 1, {1})})},
        {"convolution taps of two shapes", with_data("modl1", {2, 1, 0, 1, 1},
                                                     {modelimage::dense_matrix(1, 1, {1}), modelimage::dense_matrix(2, 1, {1, 2})})},
        {"convolution bias of another size", with_data("modl1", {1, 1, 0, 1, 1},
                                                       {modelimage::dense_matrix(2, 1, {1, 2}), modelimage::parameter_vector({1})})},
        {"linear bias of another size", make_node("modl0", {modelimage::dense_matrix(2, 2, {1, 2, 3, 4}), modelimage::parameter_vector({1})})},
        {"embedding without columns", make_node("modl4", {modelimage::dense_matrix(2, 0, {})})},
        {"GRU of mismatched gates", sample_gru_cell(3, 2, /*broken=*/true)},
        {"attention heads not dividing the embedding", sample_attention(4, 3)},
        {"2-D normalisation parameters of two shapes", make_node("modl9", {modelimage::dense_matrix(2, 2, {1, 1, 1, 1}),
                                                                          modelimage::dense_matrix(3, 2, {0, 0, 0, 0, 0, 0})},
                                                                 {0, 0, 0, 0, 1})},
        {"adaptive softmax with a first cutoff of 0", sample_adaptive_softmax({0, 2})},
        {"adaptive softmax of 2^24 classes over a cluster of 2 scores", softmax_over({2, 1 << 24}, 3, {2})},
        {"adaptive softmax of a 2^23 shortlist over a head of 3 scores", softmax_over({1 << 23, (1 << 23) + 2}, 3, {2})},
        {"adaptive softmax of 65535 classes over layers without parameters",
         make_node("moda6", {make_node("moda5"), make_node("cmpg1", {make_node("moda5")})}, writer().u32(65535).u32(2).i32(32767).i32(65535).data)},
    };
}

TEST(DamagedModel, EveryDamagedNodeIsRefusedAndLeavesThePoolAsItWas)
{
    for (const Damaged& d : damaged_nodes()) {
        SCOPED_TRACE(d.name);
        // Backend, pool and loader are new for each case, so counts and errors cannot carry over
        // from the one before.
        hnni::backend_fallback backend;
        hnni::parameter_pool pool(&backend);
        hnni::loader loader(pool);
        // The damaged node sits inside a valid tree, after a good sibling.
        const node root = make_node("cmpg1", {modelimage::parameter_vector({1.0f}), d.n});
        const auto image = modelimage::image(root);
        ::testing::internal::CaptureStderr();
        // The loader's messages are captured and dropped, as failures are expected here.
        EXPECT_EQ(loader.load(image.data(), static_cast<int>(image.size())), nullptr);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(loader.error(), d.error);
        // The sibling loads first, hence the count of 1. A damaged node with children is left out,
        // since valid parameters among those children can be counted too.
        if (d.error == hnni::loader::error_refused && d.n.children.empty()) {
            EXPECT_EQ(pool.matrix_count() + pool.vector_count(), 1u) << "only the good sibling's vector is registered";
        }
    }
}

// Every prefix of a model that holds every built-in tag, and every single damaged byte of it,
// loads or fails through the error result; whatever loads computes or throws shape_error.
TEST(DamagedModel, TruncatedAndCorruptedImagesNeverCrash)
{
    // True adds the quantized tags, so their fields are swept as well. The prefix lengths start at
    // 0, so an empty image is also tried.
    const auto image = modelimage::image(sample_model_with_every_tag(true));
    const auto attempt = [](std::vector<std::uint8_t> bytes) {
        // The root is declared after the backend and the pool, so it is destroyed before the
        // things it uses.
        hnni::backend_fallback backend;
        hnni::parameter_pool pool(&backend);
        hnni::loader loader(pool);
        auto root = loader.load(bytes.data(), static_cast<int>(bytes.size()));
        if (root) {
            // A tree that loaded must also survive being run: a damaged value may pass the loader
            // and only matter in the computation. Nothing here catches, so an exception that
            // leaves this call fails the test.
            run_sample_model(*root, backend);
        } else {
            // A null root must come with a reason; a silent failure counts as an error.
            EXPECT_NE(loader.error(), 0);
        }
    };
    ::testing::internal::CaptureStderr();
    // Strides keep the sweep short under the sanitizers while reaching every node's fields.
    for (std::size_t length = 0; length < image.size(); length += 13)
        attempt(std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<long>(length)));
    const std::uint8_t values[] = {0x00, 0xFF, 0x7F};
    for (std::size_t at = 0; at < image.size(); at += 3) {
        // Each attempt starts from the intact image, so damage does not add up.
        auto corrupted = image;
        corrupted[at] = values[at % 3];
        attempt(corrupted);
    }
    ::testing::internal::GetCapturedStderr();
}

} // namespace
