#include "context.h"

#include <cctype>

#include "http_util.h"

namespace devserver {

std::string Context::gameUrl(const std::string& slug) const { return siteBase + "/games/" + slug; }

std::string Context::mediaUrl(const MediaItem& item) const {
  return siteBase + "/media/" + item.id + "/" + encodePathSegment(item.filename);
}

std::string Context::fileUrl(const std::string& uploadId, const std::string& filename) const {
  return siteBase + "/files/" + uploadId + "/" + encodePathSegment(filename);
}

std::string bearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string scheme = "bearer ";
  if (header.size() <= scheme.size()) return "";
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return "";
  }
  return header.substr(scheme.size());
}

std::optional<Account> optionalAccount(const Context& ctx, const httplib::Request& req) {
  return ctx.accounts.byToken(bearerToken(req));
}

std::optional<Account> authenticate(const Context& ctx, const httplib::Request& req,
                                    httplib::Response& res) {
  auto account = optionalAccount(ctx, req);
  if (!account) {
    res.set_header("WWW-Authenticate", "Bearer");
    sendError(res, {401, "unauthorized", "missing, invalid or revoked bearer token"});
  }
  return account;
}

}  // namespace devserver
