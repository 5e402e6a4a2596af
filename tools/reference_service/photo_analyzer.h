#pragma once

#include <opencv2/core.hpp>
#include <vector>

// One item found on the tray.
struct AnalysedItem {
    cv::Rect box;              // in the coordinates of PhotoAnalysis::picture
    double spoiledShare = 0.0; // share of its pixels in the spoilage colours
    bool good = true;
};

struct PhotoAnalysis {
    cv::Mat picture;                 // the photo at working size, 8-bit BGR
    std::vector<AnalysedItem> items; // by top edge, then by left edge
    double threshold = 0.0;          // the colour distance that separated items from the tray

    int goodCount() const;
    int badCount() const;
};

// Finds the items lying on a plain tray and judges each good or bad by its colour. A
// demonstration heuristic, not a trained model; it does not tell species apart. The steps and
// their constants are described in the service's README.
//
// Takes an 8-bit BGR picture (as cv::imdecode gives); works on a copy scaled down to at most
// 1280 pixels on its longer side.
PhotoAnalysis analysePhoto(const cv::Mat& photo);
