#pragma once
// Looks up an embedding row by an index that comes from the score or the model's language
// list, kept inside the table as the embedding layer's own forward keeps it.

#include "engine/inference/layer_linear.h"

namespace qlx {

inline void lookup_row(const hnni::layer_embedding& table, hnni::vector& out, int index)
{
    table.lookup(&out, hnni::embedding_index(static_cast<float>(index), table.count()));
}

} // namespace qlx
