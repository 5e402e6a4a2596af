// How long the client takes, once the last byte of a large analysis reply has arrived, to
// store its fields and decode its picture. Prints the median of several runs for each stage;
// run by bench/reply.sh beside a Python peer doing the same work.
//
// When built with them, the same fields are also stored by way of nlohmann::json and simdjson
// (extra rows, same runs, interleaved so that the machine's noise falls on every row alike).
// Those rows keep the reply's rules: integers told apart from other numbers, counts of 64 bits,
// the checks in the same order. The picture step is the client's own in every row.
//
//   reply-decode [MEGABYTES] [RUNS] [--write FILE]
#include "controllers/camera_controller.h"
#include "core/errors.h"
#include "net/analysis_reply.h"
#include "widgets/result_picture.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QWidget>

#ifdef ZELBRIN_BENCH_NLOHMANN
#include <nlohmann/json.hpp>
#endif
#ifdef ZELBRIN_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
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

AnalysisResultFields fieldsOf(MyCameraController& controller) {
    return {controller.result, controller.numberOfFishes, controller.goodFishes,
            controller.badFishes, controller.image};
}

[[noreturn]] void refuse(const char* name, const char* what) {
    throw AppError(QStringLiteral("\"%1\" %2").arg(QLatin1String(name), QLatin1String(what)));
}

constexpr const char* countNames[] = {"Fishes detected", "Good fishes", "Bad fishes"};
constexpr const char* addressNames[] = {"input_image_url", "result_image_url"};

#ifdef ZELBRIN_BENCH_NLOHMANN
void storeWithNlohmann(QByteArrayView body, AnalysisResultFields fields) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::parse_error& error) {
        throw AppError(QStringLiteral("the reply is not JSON: %1").arg(error.what()));
    }
    if (!document.is_object())
        throw AppError(QStringLiteral("the reply is not a JSON object"));
    const auto member = [&](const char* name) -> const nlohmann::json* {
        const auto found = document.find(name);
        return found == document.end() ? nullptr : &*found;
    };
    const auto text = [](const nlohmann::json& value) {
        const auto& utf8 = value.get_ref<const std::string&>();
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };

    const nlohmann::json* species = member("Species");
    if (!species || species->is_null())
        fields.result.clear();
    else if (species->is_string())
        fields.result = text(*species);
    else
        refuse("Species", "is neither a string nor null");

    std::optional<std::int64_t>* counts[] = {&fields.numberOfFishes, &fields.goodFishes,
                                             &fields.badFishes};
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json* count = member(countNames[i]);
        // Non-negative integers are held unsigned; beyond the signed range is no count.
        if (!count || !count->is_number_integer() ||
            (count->is_number_unsigned() &&
             count->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())))
            refuse(countNames[i], "is not an integer");
        *counts[i] = count->get<std::int64_t>();
    }

    const nlohmann::json* image = member("Image");
    if (!image || !image->is_string())
        refuse("Image", "is not a string");
    fields.image = text(*image);

    for (const char* name : addressNames) {
        const nlohmann::json* address = member(name);
        if (address && !address->is_null() && !address->is_string())
            refuse(name, "is neither a string nor null");
    }
}
#endif

#ifdef ZELBRIN_BENCH_SIMDJSON
void storeWithSimdjson(simdjson::dom::parser& parser, QByteArrayView body, qsizetype capacity,
                       AnalysisResultFields fields) {
    // The document is read in place when the buffer has simdjson's padding beyond its end;
    // otherwise it is copied into a padded one first.
    simdjson::padded_string copy;
    simdjson::padded_string_view view;
    if (capacity - body.size() >= qsizetype(simdjson::SIMDJSON_PADDING)) {
        view = simdjson::padded_string_view(body.data(), size_t(body.size()), size_t(capacity));
    } else {
        copy = simdjson::padded_string(body.data(), size_t(body.size()));
        view = copy;
    }
    simdjson::dom::element root;
    if (const auto error = parser.parse(view).get(root))
        throw AppError(QStringLiteral("the reply is not JSON: %1")
                           .arg(QLatin1String(simdjson::error_message(error))));
    simdjson::dom::object document;
    if (root.get(document))
        throw AppError(QStringLiteral("the reply is not a JSON object"));
    // simdjson finds the first of duplicate names; the reply's rule is that the last one wins.
    const auto member = [&](const char* name) {
        std::optional<simdjson::dom::element> last;
        for (const auto field : document)
            if (field.key == name)
                last = field.value;
        return last;
    };
    const auto text = [](std::string_view utf8) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    };

    const auto species = member("Species");
    if (!species || species->is_null())
        fields.result.clear();
    else if (species->is_string())
        fields.result = text(species->get_string().value_unsafe());
    else
        refuse("Species", "is neither a string nor null");

    std::optional<std::int64_t>* counts[] = {&fields.numberOfFishes, &fields.goodFishes,
                                             &fields.badFishes};
    for (int i = 0; i < 3; ++i) {
        const auto count = member(countNames[i]);
        if (!count || count->type() != simdjson::dom::element_type::INT64)
            refuse(countNames[i], "is not an integer");
        *counts[i] = count->get_int64().value_unsafe();
    }

    const auto image = member("Image");
    if (!image || !image->is_string())
        refuse("Image", "is not a string");
    fields.image = text(image->get_string().value_unsafe());

    for (const char* name : addressNames) {
        const auto address = member(name);
        if (address && !address->is_null() && !address->is_string())
            refuse(name, "is neither a string nor null");
    }
}
#endif

using Store = std::function<void(const QByteArray& body, AnalysisResultFields fields)>;

struct Row {
    Row(const char* rowName, Store how)
        : name(rowName)
        , store(std::move(how)) {}
    const char* name;
    Store store;
    std::vector<double> storeMs, pictureMs, totalMs;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // As the window does: the controller hands out the client's own picture display.
    MyCameraController::setPictureDisplayFactory(&ResultPicture::display);
    const QStringList args = QApplication::arguments();
    const double megabytes = args.value(1, QStringLiteral("20")).toDouble();
    const int runs = args.value(2, QStringLiteral("7")).toInt();

    const QByteArray png = noisePng(static_cast<qint64>(megabytes * 1024 * 1024));
    const QByteArray pictureText = png.toBase64();
    QByteArray body = R"({"Species":"sardine","Fishes detected":5,"Good fishes":3,)"
                      R"("Bad fishes":2,"Image":")" +
                      pictureText + R"(","input_image_url":null,"result_image_url":null})";
    if (const qsizetype at = args.indexOf(QStringLiteral("--write")); at > 0) {
        QFile out(args.value(at + 1));
        out.open(QIODevice::WriteOnly);
        out.write(body);
    }
    // The client assembles a reply into a buffer of exactly its size.
    body.squeeze();

    std::vector<Row> rows;
    rows.emplace_back("Zelbrin App (own reader)",
                      [](const QByteArray& text, AnalysisResultFields fields) {
                          applyAnalysisReply(text, fields);
                      });
#ifdef ZELBRIN_BENCH_NLOHMANN
    rows.emplace_back("nlohmann::json " ZELBRIN_BENCH_NLOHMANN,
                      [](const QByteArray& text, AnalysisResultFields fields) {
                          storeWithNlohmann(text, fields);
                      });
#endif
#ifdef ZELBRIN_BENCH_SIMDJSON
    // As the client holds the reply (no room beyond it), then as if it kept simdjson's padding,
    // then also keeping the parser's buffers from one reply to the next.
    QByteArray roomy = body;
    roomy.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    rows.emplace_back("simdjson " ZELBRIN_BENCH_SIMDJSON ", copy of the reply",
                      [](const QByteArray& text, AnalysisResultFields fields) {
                          simdjson::dom::parser parser;
                          storeWithSimdjson(parser, text, text.capacity(), fields);
                      });
    rows.emplace_back("simdjson " ZELBRIN_BENCH_SIMDJSON ", in place",
                      [&roomy](const QByteArray&, AnalysisResultFields fields) {
                          simdjson::dom::parser parser;
                          storeWithSimdjson(parser, roomy, roomy.capacity(), fields);
                      });
    simdjson::dom::parser keptParser;
    rows.emplace_back("simdjson " ZELBRIN_BENCH_SIMDJSON ", in place, parser kept",
                      [&roomy, &keptParser](const QByteArray&, AnalysisResultFields fields) {
                          storeWithSimdjson(keptParser, roomy, roomy.capacity(), fields);
                      });
#endif

    for (int run = 0; run < runs; ++run) {
        for (Row& row : rows) {
            MyCameraController controller;
            QElapsedTimer timer;
            timer.start();
            checkReplyText(body);
            row.store(body, fieldsOf(controller));
            const double stored = timer.nsecsElapsed() / 1e6;
            QWidget* picture = controller.buildImageWidget();
            const double total = timer.nsecsElapsed() / 1e6;
            delete picture;
            if (controller.numberOfFishes != 5 || controller.image.size() != pictureText.size())
                std::fprintf(stderr, "%s stored the wrong values\n", row.name);
            row.storeMs.push_back(stored);
            row.pictureMs.push_back(total - stored);
            row.totalMs.push_back(total);
        }
    }
    std::printf("reply body: %.1f MB (picture %d bytes)\n", body.size() / 1048576.0,
                static_cast<int>(png.size()));
    std::printf("median of %d runs:\n", runs);
    for (const Row& row : rows)
        std::printf("  %-42s fields stored %6.1f ms, picture decoded %6.1f ms, total %6.1f ms\n",
                    row.name, median(row.storeMs), median(row.pictureMs), median(row.totalMs));
    return 0;
}
