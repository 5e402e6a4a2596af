#pragma once

#include <QImage>

// Blurs an image with a true Gaussian kernel of standard deviation `sigma` (in the image's
// pixels), applied as two one-dimensional passes. The kernel reaches 3 sigma each way; pixels
// beyond the edges repeat the nearest edge pixel, so a blurred image does not darken at its
// borders. The result is in ARGB32 premultiplied format and has the source's pixel ratio.
QImage gaussianBlur(const QImage& source, double sigma);
