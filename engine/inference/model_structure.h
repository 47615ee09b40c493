#pragma once
// The structure of a model image: the image with the weights of every dense parameter matrix
// ("prim0" node) cut out, each such node keeping its shape alone (rows, cols). It loads into the
// same component tree as the image when a weight cache that holds those matrices serves them by
// shape (see weight_cache::structure), and is a small fraction of a voice model's bytes.

#include <string>

namespace hnni {

// The structure of a model image that loader::load accepted; empty when the image is no
// well-formed node tree.
std::string model_structure(const unsigned char* image, int size);

} // namespace hnni
