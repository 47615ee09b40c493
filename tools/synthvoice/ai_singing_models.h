#pragma once
// The networks of the singing AI voice, with weights chosen by hand so that what they sing can
// be judged: the duration network gives consonants a short part of their note; the timbre
// generator gives vowels voiced frames at a spectral level of 0, consonants unvoiced frames at
// -3 and silence frames at -12 (where the vocoder falls silent); the autoregressive vocoder
// sings the sinusoid of the frames' pitch that it is fed while voiced, drawing the nearest of
// its classes, nudged a little by a unit that remembers the pitch of the notes before, as a
// trained vocoder's state does. Any sizes work: the weights are placed in the first few units
// and the rest stay zero.

#include "tools/modelimage/model_image.h"
#include "tools/synthvoice/ai_voice.h"

namespace synthvoice::singing_models {

// "_pdcnv0" over rows of one-hot phoneme, position, count and log duration.
modelimage::node duration_network();
// "_g4tgv0" of an autoregressive timbre model whose frames depend on the phoneme's class only.
modelimage::node timbre_generator(const ai_model_sizes& sizes, float frame_period);
// "_vwrv0" of two sub-bands at the timing's rate, the upper one silent.
modelimage::node autoregressive_vocoder(const ai_model_sizes& sizes, const ai_voice_timing& timing);

} // namespace synthvoice::singing_models
