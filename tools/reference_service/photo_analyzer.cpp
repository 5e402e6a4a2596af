#include "photo_analyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Working size: enough detail to find and judge items, small enough to analyse quickly and to
// send back as a picture.
constexpr int workingSide = 1280;
// Pictures with a shorter side below this many pixels (at working size) hold no item.
constexpr int leastSide = 16;
// Share of the shorter side taken as the border band from which the tray colour is estimated.
constexpr double borderShare = 0.02;
// Bounds of Otsu's threshold on the colour distance (8-bit Lab units). The lower bound keeps
// the shading and noise of an empty tray below it (Otsu would split noise otherwise); the upper
// bound keeps pale parts of items when strongly coloured ones pull Otsu's choice up.
constexpr double leastThreshold = 18.0;
constexpr double mostThreshold = 30.0;
// Morphology kernel, as a share of the shorter side: opening drops stray dots, closing (twice the
// size) joins an item split by highlights.
constexpr double kernelShare = 0.006;
// Smallest item, as a share of the picture's area.
constexpr double leastItemShare = 0.002;
// An item is bad when at least this share of its pixels is in the spoilage colours.
constexpr double spoiledLimit = 0.25;

int oddAtLeast3(double size) {
    const int whole = std::max(3, static_cast<int>(std::lround(size)));
    return whole | 1;
}

// The tray colour: the per-channel median of the picture's border band, which is tray
// wherever the items lie away from the edges.
cv::Vec3f trayColour(const cv::Mat& lab) {
    const int band =
        std::max(2, static_cast<int>(std::lround(borderShare * std::min(lab.rows, lab.cols))));
    std::array<std::vector<float>, 3> channels;
    auto take = [&](const cv::Rect& area) {
        for (int y = area.y; y < area.y + area.height; ++y) {
            const auto* row = lab.ptr<cv::Vec3b>(y);
            for (int x = area.x; x < area.x + area.width; ++x) {
                for (int c = 0; c < 3; ++c)
                    channels[c].push_back(row[x][c]);
            }
        }
    };
    take({0, 0, lab.cols, band});
    take({0, lab.rows - band, lab.cols, band});
    take({0, band, band, lab.rows - 2 * band});
    take({lab.cols - band, band, band, lab.rows - 2 * band});

    cv::Vec3f colour;
    for (int c = 0; c < 3; ++c) {
        auto& values = channels[c];
        auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        colour[c] = *middle;
    }
    return colour;
}

// Pixels in the colours of spoilage: brown (orange hues, saturated, not bright) or green to
// olive (saturated). Very dark pixels (eyes, shadows) have no reliable hue and never count.
// OpenCV's 8-bit HSV: hue 0-179 (degrees / 2), saturation and value 0-255.
cv::Mat spoilageMask(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::Mat brown;
    cv::Mat green;
    cv::inRange(hsv, cv::Scalar(8, 90, 40), cv::Scalar(30, 255, 210), brown);
    cv::inRange(hsv, cv::Scalar(31, 60, 40), cv::Scalar(85, 255, 255), green);
    return brown | green;
}

} // namespace

int PhotoAnalysis::goodCount() const {
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [](const AnalysedItem& item) { return item.good; }));
}

int PhotoAnalysis::badCount() const {
    return static_cast<int>(items.size()) - goodCount();
}

PhotoAnalysis analysePhoto(const cv::Mat& photo) {
    CV_Assert(photo.type() == CV_8UC3 && !photo.empty());
    PhotoAnalysis analysis;
    const int longer = std::max(photo.cols, photo.rows);
    if (longer > workingSide) {
        const double scale = static_cast<double>(workingSide) / longer;
        const cv::Size size(std::max(1, static_cast<int>(std::lround(photo.cols * scale))),
                            std::max(1, static_cast<int>(std::lround(photo.rows * scale))));
        cv::resize(photo, analysis.picture, size, 0, 0, cv::INTER_AREA);
    } else {
        analysis.picture = photo.clone();
    }
    // Nothing can be told apart on a sliver of a picture (and its border band would cover it).
    if (std::min(analysis.picture.cols, analysis.picture.rows) < leastSide)
        return analysis;
    const cv::Mat& picture = analysis.picture;
    const int shorter = std::min(picture.cols, picture.rows);

    // Smooth sensor noise before measuring colours.
    cv::Mat smooth;
    cv::GaussianBlur(picture, smooth, cv::Size(5, 5), 0);

    // Distance of every pixel from the tray colour, in Lab, where distances follow what the
    // eye sees better than in BGR.
    cv::Mat lab;
    cv::cvtColor(smooth, lab, cv::COLOR_BGR2Lab);
    const cv::Vec3f tray = trayColour(lab);
    cv::Mat labFloat;
    lab.convertTo(labFloat, CV_32FC3);
    cv::Mat difference = labFloat - cv::Scalar(tray[0], tray[1], tray[2]);
    cv::Mat squared;
    cv::multiply(difference, difference, squared);
    cv::Mat distance;
    cv::transform(squared, distance, cv::Matx13f(1.0f, 1.0f, 1.0f));
    cv::sqrt(distance, distance);
    cv::Mat distance8;
    distance.convertTo(distance8, CV_8U);

    cv::Mat mask;
    const double otsu = cv::threshold(distance8, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    analysis.threshold = std::clamp(otsu, leastThreshold, mostThreshold);
    cv::threshold(distance8, mask, analysis.threshold, 255, cv::THRESH_BINARY);

    const int kernelSize = oddAtLeast3(kernelShare * shorter);
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, {kernelSize, kernelSize}));
    cv::morphologyEx(
        mask, mask, cv::MORPH_CLOSE,
        cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * kernelSize + 1, 2 * kernelSize + 1}));

    // Outer outlines only: an item's holes (highlights, an eye) belong to the item.
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

    const cv::Mat spoiled = spoilageMask(smooth);
    const double leastArea = leastItemShare * picture.cols * picture.rows;
    for (const auto& outline : outlines) {
        const cv::Rect box = cv::boundingRect(outline);
        if (static_cast<double>(box.area()) < leastArea)
            continue;
        cv::Mat itemMask = cv::Mat::zeros(box.size(), CV_8U);
        cv::drawContours(itemMask, std::vector<std::vector<cv::Point>>{outline}, 0, cv::Scalar(255),
                         cv::FILLED, cv::LINE_8, cv::noArray(), 0, -box.tl());
        const int area = cv::countNonZero(itemMask);
        if (area < leastArea)
            continue;
        const int spoiledArea = cv::countNonZero(spoiled(box) & itemMask);
        AnalysedItem item;
        item.box = box;
        item.spoiledShare = static_cast<double>(spoiledArea) / area;
        item.good = item.spoiledShare < spoiledLimit;
        analysis.items.push_back(item);
    }
    std::sort(analysis.items.begin(), analysis.items.end(),
              [](const AnalysedItem& a, const AnalysedItem& b) {
                  return std::pair(a.box.y, a.box.x) < std::pair(b.box.y, b.box.x);
              });
    return analysis;
}
