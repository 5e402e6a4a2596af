/*
 * Converts the source to premultiplied ARGB and unpacks it into a float buffer with four channels
 * per pixel. It builds one normalised Gaussian kernel, runs it along rows into a scratch buffer
 * and then along columns back into the first buffer, and writes the rounded result into the
 * converted image. Both passes share the kernel and the rule that samples past an edge repeat the
 * edge pixel. A null image or a sigma of zero or less comes back converted but not blurred.
 */
#include "gui/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<float> gaussianKernel(double sigma) {
    // The radius is 3 sigma rounded up: sigma 1.5 gives ceil(4.5) = 5, so the kernel has 11 taps.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        // The weights are symmetric (i and -i match) and not yet normalised; the loop below
        // divides them by their sum.
        const double weight = std::exp(-(i * i) / (2.0 * sigma * sigma));
        kernel[static_cast<size_t>(i + radius)] = static_cast<float>(weight);
        sum += weight;
    }
    // Normalised so that a flat area keeps its exact colour.
    for (float& weight : kernel)
        weight = static_cast<float>(weight / sum);
    return kernel;
}

// One pass along rows (step 1) or columns; `in` and `out` hold four floats per pixel.
void blurPass(const std::vector<float>& in, std::vector<float>& out, int width, int height,
              const std::vector<float>& kernel, bool alongRows) {
    // The kernel size is always 2r+1, so integer division gives back r.
    const int radius = static_cast<int>(kernel.size() / 2);
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    // Along rows, neighbours are 4 floats apart and lines are whole rows; along columns the two
    // strides swap, so one loop serves both directions.
    const size_t pixelStep = alongRows ? 4 : static_cast<size_t>(width) * 4;
    const size_t lineStep = alongRows ? static_cast<size_t>(width) * 4 : 4;
    for (int line = 0; line < lines; ++line) {
        const float* source = in.data() + static_cast<size_t>(line) * lineStep;
        float* target = out.data() + static_cast<size_t>(line) * lineStep;
        for (int position = 0; position < length; ++position) {
            float sum[4] = {0.f, 0.f, 0.f, 0.f};
            for (int k = -radius; k <= radius; ++k) {
                // Clamping repeats the edge pixel: on a 10-pixel line with radius 3, position 1
                // reads indices 0, 0, 0, 1, 2, 3, 4.
                const int at = std::clamp(position + k, 0, length - 1);
                const float weight = kernel[static_cast<size_t>(k + radius)];
                const float* pixel = source + static_cast<size_t>(at) * pixelStep;
                sum[0] += weight * pixel[0];
                sum[1] += weight * pixel[1];
                sum[2] += weight * pixel[2];
                sum[3] += weight * pixel[3];
            }
            float* result = target + static_cast<size_t>(position) * pixelStep;
            std::copy(sum, sum + 4, result);
        }
    }
}

} // namespace

QImage gaussianBlur(const QImage& source, double sigma) {
    // The conversion comes before the early return, so even an unblurred result is in the
    // premultiplied format.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || sigma <= 0.0)
        return image;
    const int width = image.width();
    const int height = image.height();
    // Four floats per pixel.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;

    // Premultiplied channels blur without dark fringes around transparent areas.
    std::vector<float> channels(count);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        float* out = channels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            out[4 * x + 0] = static_cast<float>(qAlpha(row[x]));
            out[4 * x + 1] = static_cast<float>(qRed(row[x]));
            out[4 * x + 2] = static_cast<float>(qGreen(row[x]));
            out[4 * x + 3] = static_cast<float>(qBlue(row[x]));
        }
    }

    const std::vector<float> kernel = gaussianKernel(sigma);
    std::vector<float> scratch(count);
    // Rows go into scratch and columns come back into channels, so the result ends in channels
    // with no third buffer.
    blurPass(channels, scratch, width, height, kernel, true);
    blurPass(scratch, channels, width, height, kernel, false);

    const auto toByte = [](float value) {
        // Weighted float sums can stray slightly outside 0..255, so each value is rounded and then
        // clamped to a byte.
        return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
    };
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float* in = channels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            const int alpha = toByte(in[4 * x + 0]);
            // Rounding may leave a channel a step above its alpha, which premultiplied
            // pixels must not have.
            row[x] = qRgba(std::min(toByte(in[4 * x + 1]), alpha),
                           std::min(toByte(in[4 * x + 2]), alpha),
                           std::min(toByte(in[4 * x + 3]), alpha), alpha);
        }
    }
    return image;
}
