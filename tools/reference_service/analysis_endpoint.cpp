/*
 * Handles one photo-analysis request and answers with counts and a result picture. Checks run in a
 * fixed order, each returning early through replyError with its own status: bearer token against
 * the token registry, form fields, image header (format and pixel count), then a full OpenCV
 * decode. A decoded photo goes to analysePhoto; when items are found, drawResultPicture makes a
 * PNG that is sent back as base64 inside an ordered JSON reply. The times of decoding, analysis
 * and drawing are logged to stderr for each photo.
 */
#include "analysis_endpoint.h"

#include "encoding.h"
#include "http_replies.h"
#include "image_header.h"
#include "photo_analyzer.h"
#include "result_picture.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <string_view>

namespace {

// Each of these must appear exactly once and be UTF-8 text; only FishName's value is used
// afterwards.
constexpr std::array<std::string_view, 8> textFields = {
    "deviceModel", "brand", "test", "mlModel", "part", "hour", "flash", "FishName"};
constexpr std::string_view photoField = "capture";

// The token of an "Authorization: Bearer <token>" header; the scheme is case-insensitive.
std::string_view bearerToken(std::string_view header) {
    constexpr std::string_view scheme = "bearer ";
    // "Bearer " alone or anything shorter gives an empty token, which handle answers with 401.
    if (header.size() <= scheme.size())
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // Each header byte is lowered before comparing, so "BEARER abc" and "bearer abc" both give
        // "abc".
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return {};
    }
    // The result views into the caller's header string, which must outlive it; handle keeps it in
    // a local.
    std::string_view token = header.substr(scheme.size());
    while (token.starts_with(' '))
        token.remove_prefix(1);
    while (token.ends_with(' '))
        token.remove_suffix(1);
    return token;
}

// What a field problem, if any, is: a missing or repeated field, or text that is not UTF-8.
std::string fieldProblem(const httplib::Request& request) {
    if (!request.is_multipart_form_data())
        return "The body must be multipart/form-data.";
    for (const auto name : textFields) {
        // Form parts are stored by name in a multimap, so the count tells a missing field from a
        // repeated one.
        const auto count = request.files.count(std::string(name));
        if (count != 1) {
            return "The field " + std::string(name) +
                   (count == 0 ? " is missing." : " is given more than once.");
        }
        // Serialising a JSON string checks its UTF-8; FishName is sent back in the reply.
        try {
            // Only the throw matters: dump refuses invalid UTF-8, and the serialised text is
            // discarded.
            static_cast<void>(
                nlohmann::json(request.files.find(std::string(name))->second.content).dump());
        } catch (const nlohmann::json::exception&) {
            return "The field " + std::string(name) + " is not UTF-8 text.";
        }
    }
    const auto photos = request.files.count(std::string(photoField));
    // The photo is checked after all text fields, so a request missing both reports the text
    // field.
    if (photos != 1)
        return photos == 0 ? "The photo (capture) is missing." : "Send one photo (capture).";
    return {};
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

AnalysisEndpoint::AnalysisEndpoint(TokenRegistry& tokens, std::size_t maxImagePixels)
    : m_tokens(tokens)
    , m_maxImagePixels(maxImagePixels) {}

void AnalysisEndpoint::handle(const httplib::Request& request, httplib::Response& response) const {
    const std::string authorization = request.get_header_value("Authorization");
    const std::string_view token = bearerToken(authorization);
    // A missing header, another scheme, or a token the registry maps to no account all get the
    // same 401.
    if (token.empty() || !m_tokens.accountOf(token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        return replyError(response, 401,
                          "Sign in again: the access token is missing or has "
                          "expired.");
    }
    if (const std::string problem = fieldProblem(request); !problem.empty())
        return replyError(response, 400, problem);

    // fieldProblem has already required exactly one capture part, so find does not return end
    // here.
    const std::string& photo = request.files.find(std::string(photoField))->second.content;
    const auto header = readImageHeader(photo);
    // Reading only the header lets unsupported formats be refused before any decoding work.
    if (!header || header->width == 0 || header->height == 0)
        return replyError(response, 415, "The photo must be a JPEG or PNG picture.");
    // The product is formed in std::size_t; for example 8000 by 6000 gives 48,000,000, compared
    // against the configured limit.
    if (static_cast<std::size_t>(header->width) * header->height > m_maxImagePixels)
        return replyError(response, 413, "The picture has too many pixels.");

    const auto start = std::chrono::steady_clock::now();
    cv::Mat picture;
    try {
        // The cv::Mat wraps the photo bytes as one row without copying; the const_cast only
        // satisfies the constructor, as imdecode reads its input. IMREAD_COLOR yields a
        // three-channel picture.
        picture = cv::imdecode(
            cv::Mat(1, static_cast<int>(photo.size()), CV_8U, const_cast<char*>(photo.data())),
            cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        // A decoder exception is treated like a failed decode: the empty picture leads to the 415
        // below.
        picture.release();
    }
    if (picture.empty())
        return replyError(response, 415, "The photo could not be decoded.");

    const double decoded = millisecondsSince(start);
    const PhotoAnalysis analysis = analysePhoto(picture);
    // Both times count from start, so the logs print analysed minus decoded as the analysis time
    // alone.
    const double analysed = millisecondsSince(start);
    if (analysis.items.empty()) {
        std::fprintf(stderr, "%dx%d photo: no item (decoded in %.1f ms, analysed in %.1f ms)\n",
                     picture.cols, picture.rows, decoded, analysed - decoded);
        return replyError(response, 403, "No item was found on the photo.");
    }
    const std::vector<unsigned char> png = drawResultPicture(analysis);
    std::fprintf(stderr,
                 "%dx%d photo: %zu items, %d good, %d bad (decoded in %.1f ms, analysed in "
                 "%.1f ms, result picture in %.1f ms)\n",
                 picture.cols, picture.rows, analysis.items.size(), analysis.goodCount(),
                 analysis.badCount(), decoded, analysed - decoded,
                 millisecondsSince(start) - analysed);

    // ordered_json writes the keys in the order they are set here.
    nlohmann::ordered_json reply;
    // The service does not recognise species: it names the one the client asked about.
    reply["Species"] = request.files.find("FishName")->second.content;
    reply["Fishes detected"] = analysis.items.size();
    reply["Good fishes"] = analysis.goodCount();
    reply["Bad fishes"] = analysis.badCount();
    reply["Image"] = base64Encode(png);
    // Both URL keys are always present and always null.
    reply["input_image_url"] = nullptr;
    reply["result_image_url"] = nullptr;
    replyJson(response, 200, reply);
}
