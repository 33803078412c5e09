// The sample passes as plain per-sample formulas, written from their definitions with no
// kernel, table or layout trick: the oracle of the reference test and the core fuzz target.
#pragma once

#include "SamplePasses.h"

#include <cstdint>
#include <vector>

// Each applies its pass to every frame that begins within the first bytes of d.
void ReferenceNormalise(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, LevelParameters p);
void ReferenceOffset(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, int ml, int mr);
void ReferenceReverb(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, int delay,
                     int depthTenths);
// Peak and rounded means of every frame that begins within bytes.
LevelParameters ReferenceLevels(const std::vector<uint8_t>& d, int64_t bytes, SampleFormat f);
