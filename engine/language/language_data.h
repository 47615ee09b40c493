#pragma once
// The language data files of the studio and the resource layers built over each. Registering is
// cheap: nothing is read until a resource is first looked up.

#include <string>

namespace clf {

// Registers every language data file of `folder` (normally the "clf-data" folder) under its
// resource name. Call once, on one thread, before environments look resources up.
void register_language_data(const std::string& folder);

} // namespace clf
