/*
 * Builds the service's JSON replies, errors wrapped as a detail object through the same
 * status-and-body setter, and reduces a Content-Type value to its bare media type for comparing.
 */
#include "http_replies.h"

#include <algorithm>
#include <cctype>

void replyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(), jsonContentType);
}

void replyError(httplib::Response& response, int status, std::string_view detail) {
    replyJson(response, status, {{"detail", detail}});
}

std::string mediaTypeOf(std::string_view contentType) {
    // Everything from the first semicolon on is dropped: "Application/JSON ; charset=utf-8"
    // becomes "application/json", and a value without a semicolon is kept whole.
    std::string type(contentType.substr(0, contentType.find(';')));
    std::erase_if(type, [](unsigned char c) { return std::isspace(c) != 0; });
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}
