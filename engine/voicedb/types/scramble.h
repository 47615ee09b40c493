#pragma once
// The stored form of configuration keys and reserved entry names: every byte is combined with a
// key byte that depends only on its position, so applying the transformation twice restores the
// text. Stateless; any thread.

#include <string>

namespace qlx {

std::string scramble_name(std::string text);

} // namespace qlx
