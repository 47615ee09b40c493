/*
 * Checks the payload reader on hand-written bytes, then the loader's handler table and how
 * refusals travel through a tree. The reader tests cover bounds, empty lists and alignment without
 * a model. The registry tests load whole images and look at the resulting root or error.
 */
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/blocks/tests/blocks_test_support.h"

#include <climits>

namespace blocks_test {
namespace {

// A count of zero or below means an empty list, not a failure. The old entry must go, and the next
// read must give 42, which shows that only the four count bytes were used.
TEST(PayloadReader, StringListsOfNoEntriesConsumeOnlyTheirCount)
{
    for (std::int32_t count : {0, -1, INT_MIN}) {
        SCOPED_TRACE(count);
        const auto bytes = words({count, 42});
        qlslab::payload_reader in(bytes.data(), static_cast<int>(bytes.size()));
        std::vector<std::string> list{"stale"};
        std::int32_t after = 0;
        ASSERT_TRUE(in.string_list(list));
        EXPECT_TRUE(list.empty());
        ASSERT_TRUE(in.i32(after));
        EXPECT_EQ(after, 42);
    }
}

TEST(PayloadReader, ReadsThatWouldPassTheEndFail)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    modelimage::writer one_short;
    // Two strings are promised: "ab" is complete, but the second claims 3 bytes and only x and y
    // follow.
    one_short.i32(2).string("ab").i32(3).bytes({'x', 'y'});
    const Case cases[] = {
        {"last string one byte past the end", one_short.data},
        {"negative string length", words({1, -5})},
        {"count beyond the bytes left", words({INT_MAX, 0})},
        {"length field cut short", {1, 0, 0, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qlslab::payload_reader in(c.bytes.data(), static_cast<int>(c.bytes.size()));
        std::vector<std::string> list;
        EXPECT_FALSE(in.string_list(list));
    }
}

// The leading byte shifts the fields by one, so the integer and the float do not lie on four-byte
// boundaries and cannot be read through a cast pointer portably.
TEST(PayloadReader, FieldsAtOddAddressesReadAsAligned)
{
    modelimage::writer w;
    w.u8(0xEE).i32(-123456).f32(2.5f).string("pau");
    qlslab::payload_reader in(w.data.data() + 1, static_cast<int>(w.data.size()) - 1);
    std::int32_t i = 0;
    float f = 0.0f;
    std::string s;
    ASSERT_TRUE(in.i32(i) && in.f32(f) && in.string(s));
    EXPECT_EQ(i, -123456);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(s, "pau");
    EXPECT_EQ(in.remaining(), 0);
}

TEST(Registry, RegisteringTwiceKeepsTheFirstFactories)
{
    // Locals are destroyed in reverse order, so root and loader go before the pool and backend
    // they were built on. Keep this order of declaration.
    auto backend = make_backend("fallback");
    hnni::parameter_pool pool(backend.get());
    hnni::loader loader(pool);
    qlslab::loader::attach_handlers(loader);
    // This handler returns null. Had it replaced the first one, the load below would give no root;
    // instead the encoder is built with the 5 from its payload.
    loader.register_handler("_cysev0", [](const unsigned char*, int, std::vector<const hnni::component*>) {
        return std::unique_ptr<hnni::component>();
    });
    qlslab::loader::attach_handlers(loader);
    const auto image = modelimage::image(make_node("_cysev0", {}, words({5})));
    auto root = loader.load(image.data(), static_cast<int>(image.size()));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_name, "_cysev0");
    EXPECT_EQ(dynamic_cast<qlslab::cyclical_scalar_encoder&>(*root).output_size(), 5);
}

// The first child is well formed and the second has 3 payload bytes instead of 4. One refused
// child leaves no partial tree behind.
TEST(Registry, ANodeRefusedDeepInTheTreeFailsTheWholeLoad)
{
    const node model = modelimage::list({modelimage::zoo::meanstd_normalizer({0}, {1}), make_node("_cysev0", {}, {1, 2, 3})});
    const loaded m = load(model);
    EXPECT_EQ(m.root, nullptr);
    EXPECT_EQ(m.error, hnni::loader::error_refused);
}

// These two tags do not read their payload, so 100 or 7 arbitrary bytes must not stop the load.
TEST(Registry, IgnoredPayloadsOfAnySizeAreAccepted)
{
    modelimage::seeded_layers s(3);
    node residual = modelimage::zoo::residual_layer(s, 3, 1);
    residual.data.assign(100, 0xAB);
    node coarse = make_node("_cosev0", {}, std::vector<std::uint8_t>(7, 1));
    for (const node& n : {residual, coarse}) {
        SCOPED_TRACE(n.tag);
        const loaded m = load(n);
        ASSERT_NE(m.root, nullptr);
        EXPECT_EQ(m.root->m_name, n.tag);
    }
}

} // namespace
} // namespace blocks_test
