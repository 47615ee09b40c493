// A large project for the application benchmarks: tracks of "la" notes, one every quarter, each
// an eighth long, at random pitches from C3 to B4 (the same for the same seed).
#pragma once

#include "model/Project.h"

#include <memory>

std::unique_ptr<Project> makeSungProject (int numTracks, int notesPerTrack, int seed);
