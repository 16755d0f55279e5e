#pragma once

#include <string>

#include <httplib.h>

#include "json_body.h"
#include "result.h"

namespace devserver {

void sendJson(httplib::Response& res, int status, const Json& body);
// {"error": code, "message": text} with the error's status.
void sendError(httplib::Response& res, const ApiError& error);

// Percent-encodes everything but unreserved characters, for one path segment.
std::string encodePathSegment(const std::string& s);

// Streams a file from disk as the response body; 404 when it cannot be opened.
void sendFile(httplib::Response& res, const std::string& path, const std::string& contentType,
              const std::string& disposition);

}  // namespace devserver
