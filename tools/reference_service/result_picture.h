#pragma once

#include "photo_analyzer.h"

#include <vector>

// The annotated result: the analysed picture with a green frame around each good item, a red
// frame around each bad one, and a band added above it with the counts. Encoded as PNG.
std::vector<unsigned char> drawResultPicture(const PhotoAnalysis& analysis);
