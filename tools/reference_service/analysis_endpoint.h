#pragma once

#include "token_registry.h"

#include <cstddef>
#include <httplib.h>

// POST /post/: one photo as multipart/form-data with the fields deviceModel, brand, test,
// mlModel, part, hour, flash, FishName and capture (the photo), and "Authorization: Bearer"
// with a live access token.
//   200 {"Species", "Fishes detected", "Good fishes", "Bad fishes", "Image",
//        "input_image_url", "result_image_url"}; "Species" is the FishName sent back
//   401 no live access token
//   400 a field missing or given twice, or a text field that is not UTF-8
//   403 no item found on the photo
//   413 the body (checked by the server before this runs) or the picture is too large
//   415 the photo is no PNG or JPEG picture, or cannot be decoded
class AnalysisEndpoint {
public:
    AnalysisEndpoint(TokenRegistry& tokens, std::size_t maxImagePixels);

    void handle(const httplib::Request& request, httplib::Response& response) const;

private:
    TokenRegistry& m_tokens;
    std::size_t m_maxImagePixels;
};
