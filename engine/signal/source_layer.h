#pragma once
// Adds the source layer (Rd, vocal-tract envelope in dB, source phases) to a frame sequence
// that holds only the harmonic layer: the inverse of the harmonic-layer derivation, with the
// same LF source, high-pass response and minimum-phase rule. One thread at a time per sequence.
#include "engine/signal/frame.h"

// nfft: power-of-two transform size of the envelope (nfft/2 + 1 points over 0 .. nyquist).
// Changes nothing when the configuration lacks a member it needs, a frame lacks the harmonic
// layer, or nfft is not a power of two of at least 4; throws sgm_error, changing nothing, when a
// frame's f0 is not finite, negative or at or above the Nyquist frequency.
void sgm_sequence_to_source_layer(sgm_frame_sequence* sequence, int nfft);
