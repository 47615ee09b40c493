/*
 * Turns a node's tag into a component: a table pairs tag strings with maker functions, and the
 * loader gets one handler for each entry. A handler passes the backend of the loader's pool and
 * the node's bytes to its maker. The makers either ignore the bytes or check their count before
 * decoding fields at fixed offsets, and answer null when they reject them. The component list a
 * handler receives is not used.
 */
#include "engine/inference/builtin_tags.h"

#include "engine/inference/activations.h"
#include "engine/inference/adaptive_softmax.h"
#include "engine/inference/byte_reader.h"
#include "engine/inference/data_components.h"
#include "engine/inference/layer_conv1d.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/layer_norm.h"
#include "engine/inference/loader.h"
#include "engine/inference/multihead_attention.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequential.h"
#include "engine/inference/transformer_encoder.h"

#include <cstdio>

namespace hnni {

namespace {

using bytes::read_f32;
using bytes::read_i32;
using bytes::read_u32;

// A factory that needs only the backend and the node's data.
using maker = std::unique_ptr<component> (*)(backend*, const unsigned char*, int);

template <typename T>
std::unique_ptr<component> make_plain(backend* owner, const unsigned char*, int)
{
    return std::make_unique<T>(owner);
}

// Five 32-bit integers, in the order conv_settings takes them, fill bytes 0 to 19. Longer data is
// accepted and its tail ignored, whereas the norm, transformer and parametric activation makers
// insist on an exact size.
template <typename Conv>
std::unique_ptr<component> make_conv(backend* owner, const unsigned char* data, int size)
{
    if (size < 20)
        return nullptr;
    conv_settings settings{read_i32(data), read_i32(data + 4), read_i32(data + 8), read_i32(data + 12),
                           read_i32(data + 16)};
    if (!settings.valid())
        return nullptr;
    // Both convolution types share this template, so the extra condition is tied to the type: a
    // layer_convtr1d is built only with zero padding, while for layer_conv1d the test is always
    // false.
    if (std::is_same_v<Conv, layer_convtr1d> && settings.padding != 0)
        return nullptr;
    return std::make_unique<Conv>(owner, settings);
}

// Four 32-bit integers at bytes 0 to 15 are followed by four flags of one byte each, at 16 to 19;
// any non-zero byte counts as true.
std::unique_ptr<component> make_attention(backend* owner, const unsigned char* data, int size)
{
    if (size < 20)
        return nullptr;
    attention_settings settings{read_i32(data),     read_i32(data + 4), read_i32(data + 8), read_i32(data + 12),
                                data[16] != 0,      data[17] != 0,      data[18] != 0,      data[19] != 0};
    return std::make_unique<layer_multihead_attention>(owner, settings);
}

// The five bytes are a float at offset 0 and a flag at offset 4.
template <typename Norm>
std::unique_ptr<component> make_norm(backend* owner, const unsigned char* data, int size)
{
    if (size != 5)
        return nullptr;
    return std::make_unique<Norm>(owner, read_f32(data), data[4] != 0);
}

std::unique_ptr<component> make_transformer(backend* owner, const unsigned char* data, int size)
{
    if (size != 1)
        return nullptr;
    return std::make_unique<layer_transformer_encoder>(owner, data[0] != 0);
}

template <typename Activation>
std::unique_ptr<component> make_parametric_activation(backend* owner, const unsigned char* data, int size)
{
    if (size != 4)
        return nullptr;
    return std::make_unique<Activation>(owner, read_f32(data));
}

// The data is a 32-bit input size, a 32-bit cutoff count and then that many 32-bit cutoffs, so
// three cutoffs take exactly 8 + 4 * 3 = 20 bytes.
std::unique_ptr<component> make_adaptive_softmax(backend* owner, const unsigned char* data, int size)
{
    if (size < 8) {
        std::fputs("[loader:adaptive_softma] invalid data\n", stderr);
        return nullptr;
    }
    const std::uint32_t in_size = read_u32(data);
    const std::uint32_t cutoff_count = read_u32(data + 4);
    // This bound also keeps the later cast of in_size to int lossless.
    if (in_size > 65535) {
        std::fprintf(stderr, "[loader:adaptive_softma] `in_size` %u too large\n", in_size);
        return nullptr;
    }
    // The count is checked before it sizes the vector below, and the byte total is computed in 64
    // bits so that it cannot wrap. The exact match makes the loop's last read end where the data
    // ends.
    if (cutoff_count == 0 || cutoff_count > 65535 || static_cast<std::int64_t>(size) != 8 + 4 * static_cast<std::int64_t>(cutoff_count)) {
        std::fprintf(stderr, "[loader:adaptive_softma] invalid `n_cutoff` %u\n", cutoff_count);
        return nullptr;
    }
    std::vector<int> cutoffs(cutoff_count);
    for (std::uint32_t k = 0; k < cutoff_count; ++k)
        cutoffs[k] = read_i32(data + 8 + 4 * k);
    return std::make_unique<adaptive_softmax>(owner, static_cast<int>(in_size), std::move(cutoffs));
}

} // namespace

void register_builtin_tags(loader& target)
{
    const std::pair<const char*, maker> tags[] = {
        {"cmpg0", make_plain<component>},
        {"cmpg1", make_plain<list>},
        {"cmpno", make_plain<none_type>},
        {"modg0", make_plain<module>},
        {"modm0", make_plain<sequential>},
        {"modl0", make_plain<layer_linear>},
        {"modl1", make_conv<layer_conv1d>},
        {"modl2", make_conv<layer_convtr1d>},
        {"modl3", make_plain<layer_grucell>},
        {"modl4", make_plain<layer_embedding>},
        {"modl5", make_plain<layer_scaling>},
        {"modl6", make_plain<layer_bigru>},
        {"modl7", make_attention},
        {"modl8", make_norm<layer_norm_1d>},
        {"modl9", make_norm<layer_norm_2d>},
        {"modl10", make_transformer},
        {"moda0", make_plain<actv_relu>},
        {"moda1", make_plain<actv_tanh>},
        {"moda2", make_plain<actv_sigmoid>},
        {"moda3", make_parametric_activation<actv_leakyrelu>},
        {"moda4", make_parametric_activation<actv_elu>},
        {"moda5", make_plain<actv_identity>},
        {"moda6", make_adaptive_softmax},
        {"moda7", make_plain<actv_silu>},
    };
    // The pointer is fetched once and copied into the handlers, so this backend must live for as
    // long as the loader may call them.
    backend* owner = target.pool().backend();
    for (const auto& [tag, make] : tags) {
        // The capture is spelled make = make because a structured binding cannot be captured by
        // its plain name before C++20.
        target.register_handler(tag, [owner, make = make](const unsigned char* data, int size,
                                                          std::vector<const component*>) {
            return make(owner, data, size);
        });
    }
    register_primitive_tags(target);
}

} // namespace hnni
