// Addresses and redirects: any text parses or is refused without a crash; a
// parsed address has a host, a port in range and a target from "/"; a
// Location without a host of its own resolves to an address on the same
// scheme and host; an address shown without its login parses without one.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fields.h"
#include "http/transport.h"
#include "http/url.h"

namespace http = tolvane::http;

namespace {

void checkParsed(const http::Url& url) {
  if (url.host.empty() || url.port < 1 || url.port > 65535) std::abort();
  if (url.target.empty() || url.target[0] != '/') std::abort();
  if (url.target.find('#') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::fields(data, size, 2);
  const std::string& address = f[0];
  const std::string& location = f[1];

  // As the transport reads an address: escaped first.
  const std::string escaped = http::escapeAddress(address);
  auto url = http::parseUrl(escaped);
  if (url) {
    checkParsed(*url);
    if (auto shown = http::parseUrl(http::withoutLogin(escaped));
        !shown || !shown->userinfo.empty())
      std::abort();
  } else {
    url = http::parseUrl("https://api.test:8443/api/v1/games?x=1");
  }

  const std::string next = http::resolveLocation(*url, location);
  size_t lead = 0;
  while (lead < location.size() && std::isspace(static_cast<unsigned char>(location[lead]))) ++lead;
  const bool relative =
      location.find("://") == std::string::npos && location.compare(lead, 2, "//") != 0;
  if (relative) {
    auto again = http::parseUrl(http::escapeAddress(next));
    if (!again) std::abort();
    checkParsed(*again);
    if (again->scheme != url->scheme || again->host != url->host || again->port != url->port)
      std::abort();
  }
  return 0;
}
