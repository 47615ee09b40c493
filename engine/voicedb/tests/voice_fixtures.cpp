/*
 * Hands the tests' phoneme registration on to the synthetic voice tools.
 */
#include "engine/voicedb/tests/voice_fixtures.h"

#include "tools/synthvoice/singing_language.h"

namespace qlx::testing {

void register_phonemes()
{
    synthvoice::register_singing_language();
}

} // namespace qlx::testing
