#pragma once

#include <httplib.h>

#include "context.h"

namespace devserver {

inline constexpr const char* kApiPrefix = "/api/v1";

// Each adds one area's handlers to the server.
void addAuthRoutes(httplib::Server& svr, Context& ctx);
void addDevicePages(httplib::Server& svr, Context& ctx);
void addGameRoutes(httplib::Server& svr, Context& ctx);
void addMediaRoutes(httplib::Server& svr, Context& ctx);
void addUploadRoutes(httplib::Server& svr, Context& ctx);
// Also installs the server's 100-continue hook, so that a refused build is
// answered before its body is sent.
void addStorageRoutes(httplib::Server& svr, Context& ctx);
void addReleaseRoutes(httplib::Server& svr, Context& ctx);
void addSitePages(httplib::Server& svr, Context& ctx);
void addControlRoutes(httplib::Server& svr, Context& ctx);

}  // namespace devserver
