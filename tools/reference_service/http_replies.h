#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string_view>

// Every reply body of the service is JSON in UTF-8, and says so.
inline constexpr const char* jsonContentType = "application/json; charset=utf-8";

void replyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body);

// An error reply: {"detail": "..."}, the shape clients of such services commonly expect.
void replyError(httplib::Response& response, int status, std::string_view detail);

// The media type of a Content-Type value, lower-cased, without parameters or spaces.
std::string mediaTypeOf(std::string_view contentType);
