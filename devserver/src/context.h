#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <httplib.h>

#include "accounts.h"
#include "catalog.h"
#include "faults.h"

namespace devserver {

// Everything the routes share. The stores lock themselves; the addresses are
// set once before the server starts answering.
struct Context {
  Context(const std::string& token, Clock clock, std::filesystem::path data)
      : accounts(token, std::move(clock)), dataDir(std::move(data)) {}

  Accounts accounts;
  Catalog catalog;
  Faults faults;
  std::filesystem::path dataDir;
  std::string siteBase;  // http://127.0.0.1:PORT

  std::filesystem::path uploadPath(const std::string& id) const { return dataDir / "uploads" / id; }
  std::filesystem::path mediaPath(const std::string& id) const { return dataDir / "media" / id; }

  // Public addresses on the site.
  std::string gameUrl(const std::string& slug) const;
  std::string mediaUrl(const MediaItem& item) const;
  std::string fileUrl(const std::string& uploadId, const std::string& filename) const;
};

// The token of an "Authorization: Bearer" header; empty without one.
std::string bearerToken(const httplib::Request& req);

// The account behind the request's bearer token; otherwise answers 401 and
// gives nothing.
std::optional<Account> authenticate(const Context& ctx, const httplib::Request& req,
                                    httplib::Response& res);

// The account behind the bearer token, if any, without answering.
std::optional<Account> optionalAccount(const Context& ctx, const httplib::Request& req);

}  // namespace devserver
