#include "result_picture.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

namespace {

// The client's own green and red (0xFF4CAF50, 0xFFF44336), in BGR.
const cv::Scalar goodColour(0x50, 0xAF, 0x4C);
const cv::Scalar badColour(0x36, 0x43, 0xF4);
const cv::Scalar white(255, 255, 255);

void putLabel(cv::Mat& picture, const std::string& text, cv::Point at, double scale, int thickness,
              const cv::Scalar& background) {
    constexpr int font = cv::FONT_HERSHEY_SIMPLEX;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
    const int pad = std::max(2, size.height / 4);
    // Keep the label inside the picture.
    at.x = std::clamp(at.x, 0, std::max(0, picture.cols - size.width - 2 * pad));
    at.y = std::min(std::max(at.y, size.height + 2 * pad), picture.rows);
    cv::rectangle(picture, {at.x, at.y - size.height - 2 * pad},
                  {at.x + size.width + 2 * pad, at.y}, background, cv::FILLED);
    cv::putText(picture, text, {at.x + pad, at.y - pad}, font, scale, white, thickness,
                cv::LINE_AA);
}

} // namespace

std::vector<unsigned char> drawResultPicture(const PhotoAnalysis& analysis) {
    cv::Mat picture = analysis.picture.clone();
    const int shorter = std::min(picture.cols, picture.rows);
    const int line = std::max(2, static_cast<int>(std::lround(shorter / 250.0)));
    const double itemScale = std::max(0.4, shorter / 1200.0);
    const int itemText = std::max(1, line / 2);

    for (const auto& item : analysis.items) {
        const cv::Scalar& colour = item.good ? goodColour : badColour;
        // A little room around the item, so that the frame does not cover its edge.
        const int room = 2 * line;
        const cv::Rect frame = (item.box + cv::Point(-room, -room) + cv::Size(2 * room, 2 * room)) &
                               cv::Rect(0, 0, picture.cols, picture.rows);
        cv::rectangle(picture, frame, colour, line, cv::LINE_AA);
        putLabel(picture, item.good ? "good" : "bad", frame.tl() - cv::Point(0, line / 2),
                 itemScale, itemText, colour);
    }

    // The counts go in a band added above the picture, so that they hide no item.
    const int items = static_cast<int>(analysis.items.size());
    const std::string summary = std::to_string(items) + (items == 1 ? " item: " : " items: ") +
                                std::to_string(analysis.goodCount()) + " good, " +
                                std::to_string(analysis.badCount()) + " bad";
    const double summaryScale = std::max(0.5, shorter / 800.0);
    const int summaryText = std::max(1, line - 1);
    int baseline = 0;
    const int textHeight =
        cv::getTextSize(summary, cv::FONT_HERSHEY_SIMPLEX, summaryScale, summaryText, &baseline)
            .height;
    const int band = textHeight + 2 * std::max(2, textHeight / 4);
    const cv::Scalar grey(60, 60, 60);
    cv::copyMakeBorder(picture, picture, band, 0, 0, 0, cv::BORDER_CONSTANT, grey);
    const int pad = std::max(2, textHeight / 4);
    cv::putText(picture, summary, {pad, band - pad}, cv::FONT_HERSHEY_SIMPLEX, summaryScale, white,
                summaryText, cv::LINE_AA);

    // The fastest compression: the answer is awaited by an operator, and on the local network
    // a larger picture costs less time than packing it tighter.
    std::vector<unsigned char> png;
    if (!cv::imencode(".png", picture, png, {cv::IMWRITE_PNG_COMPRESSION, 1}))
        throw std::runtime_error("the result picture could not be encoded");
    return png;
}
