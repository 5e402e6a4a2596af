// How long the client takes, once the last byte of a large analysis reply has arrived, to
// store its fields and decode its picture. Prints the median of several runs for each stage;
// run by bench/reply.sh beside a Python peer doing the same work.
//
//   reply-decode [MEGABYTES] [RUNS] [--write FILE]
#include "controllers/camera_controller.h"
#include "net/analysis_reply.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A PNG of noise compresses poorly, so its base64 text is about as large as asked.
QByteArray noisePng(qint64 targetBytes) {
    const int side =
        static_cast<int>(std::sqrt(static_cast<double>(targetBytes) * 3.0 / 4.0 / 3.0));
    QImage picture(side, side, QImage::Format_RGB888);
    auto* generator = QRandomGenerator::global();
    for (int y = 0; y < side; ++y) {
        auto* line = picture.scanLine(y);
        for (int x = 0; x < side * 3; x += 4) {
            const quint32 value = generator->generate();
            std::memcpy(line + x, &value, std::min(4, side * 3 - x));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG", 0);
    return png;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    const double megabytes = args.value(1, QStringLiteral("20")).toDouble();
    const int runs = args.value(2, QStringLiteral("7")).toInt();

    const QByteArray png = noisePng(static_cast<qint64>(megabytes * 1024 * 1024));
    const QByteArray body = R"({"Species":"sardine","Fishes detected":5,"Good fishes":3,)"
                            R"("Bad fishes":2,"Image":")" +
                            png.toBase64() + R"(","input_image_url":null,"result_image_url":null})";
    if (const qsizetype at = args.indexOf(QStringLiteral("--write")); at > 0) {
        QFile out(args.value(at + 1));
        out.open(QIODevice::WriteOnly);
        out.write(body);
    }

    std::vector<double> storeMs, pictureMs, totalMs;
    for (int run = 0; run < runs; ++run) {
        MyCameraController controller;
        QElapsedTimer timer;
        timer.start();
        checkReplyText(body);
        applyAnalysisReply(body, {controller.result, controller.numberOfFishes,
                                  controller.goodFishes, controller.badFishes, controller.image});
        const double stored = timer.nsecsElapsed() / 1e6;
        QWidget* picture = controller.buildImageWidget();
        const double total = timer.nsecsElapsed() / 1e6;
        delete picture;
        storeMs.push_back(stored);
        pictureMs.push_back(total - stored);
        totalMs.push_back(total);
    }
    std::printf("reply body: %.1f MB (picture %d bytes)\n", body.size() / 1048576.0,
                static_cast<int>(png.size()));
    std::printf(
        "median of %d runs: fields stored %.1f ms, picture decoded %.1f ms, total %.1f ms\n", runs,
        median(storeMs), median(pictureMs), median(totalMs));
    return 0;
}
