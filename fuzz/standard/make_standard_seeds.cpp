// Writes seed inputs for the standard-model fuzzer from the synthetic voice's model writers: a
// context network, a frame variation network and a statistical frame model.

#include "fuzz/seed_folder.h"
#include "tools/synthvoice/standard_models.h"
#include "tools/synthvoice/standard_voice.h"

#include <fstream>

int main(int argc, char** argv)
{
    const auto seeds = seed_folder(argc, argv);
    if (!seeds)
        return 2;
    const auto save = [&](const char* name, const std::vector<float>& values) {
        std::ofstream(*seeds / name, std::ios::binary) << synthvoice::bytes_of(values);
    };
    save("context", synthvoice::context_network(8, 4, 5));
    save("variation", synthvoice::frame_variation_network(4));
    save("stat", synthvoice::stat_model_network(27, 7, 2));
    return 0;
}
