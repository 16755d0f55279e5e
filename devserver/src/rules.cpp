#include "rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>

#include "catalogue/platform_names.h"

namespace devserver {

namespace {

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& names, const std::string& s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

const std::string kPlatformHint = "platform must be one of " + tolvane::joinedPlatformNames(", ");

bool isBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

bool isHex(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Characters allowed in a repository owner or name.
bool isRepoPart(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

bool isSafeFilename(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// A path inside the archive: relative, without "..", so that it cannot point
// outside the installed game.
bool isSafeExec(const std::string& exec) {
  if (exec.empty()) return true;
  if (exec.front() == '/' || exec.front() == '\\' || exec.find(':') != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= exec.size()) {
    std::size_t end = exec.find_first_of("/\\", start);
    if (end == std::string::npos) end = exec.size();
    if (exec.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool isVersion(const std::string& v) {
  if (v.empty() || v.size() > 64 || !std::isalnum(static_cast<unsigned char>(v.front()))) {
    return false;
  }
  return std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
           c == '_';
  });
}

}  // namespace

bool isPlatform(const std::string& name) { return oneOf(tolvane::kPlatformNames, name); }

bool isMediaKind(const std::string& kind) {
  return oneOf(std::array<std::string_view, 3>{"header", "cover", "screenshot"}, kind);
}

MaybeError checkGameFields(const GameFields& f, bool creating) {
  if ((creating && !f.title) || (f.title && isBlank(*f.title))) {
    return badRequest("invalid_title", "title must not be empty");
  }
  if (f.status &&
      !oneOf(std::array<std::string_view, 3>{"published", "unlisted", "draft"}, *f.status)) {
    return badRequest("invalid_status", "status must be one of published, unlisted, draft");
  }
  if (f.website && !f.website->empty() && !f.website->starts_with("https://") &&
      !f.website->starts_with("http://")) {
    // The site turns it into a link; other schemes (javascript:) are unsafe.
    return badRequest("invalid_website", "website must start with https:// or http://");
  }
  if (f.accent && !f.accent->empty()) {
    const std::string& a = *f.accent;
    bool hex = (a.size() == 4 || a.size() == 7) && a[0] == '#' && isHex(a.substr(1));
    if (!hex) return badRequest("invalid_accent", "accent must be a colour like #3a7bd5");
  }
  if (f.githubRepo && !f.githubRepo->empty()) {
    const std::string& r = *f.githubRepo;
    auto slash = r.find('/');
    if (slash == std::string::npos || !isRepoPart(r.substr(0, slash)) ||
        !isRepoPart(r.substr(slash + 1))) {
      return badRequest("invalid_github_repo", "github_repo must look like owner/name");
    }
  }
  return std::nullopt;
}

MaybeError checkUploadRequest(const UploadRequest& r) {
  if (!isPlatform(r.platform)) {
    return badRequest("invalid_platform", kPlatformHint);
  }
  if (!isSafeFilename(r.filename)) {
    return badRequest("invalid_filename", "filename must be a plain file name");
  }
  if (r.sha256.size() != 64 || !std::all_of(r.sha256.begin(), r.sha256.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })) {
    return badRequest("invalid_sha256", "sha256 must be 64 lower-case hexadecimal digits");
  }
  if (r.size > kMaxUploadBytes) {
    return ApiError{413, "too_large", "builds are limited to 8 GiB"};
  }
  return std::nullopt;
}

MaybeError checkReleaseRequest(const ReleaseRequest& r) {
  if (!isVersion(r.version)) {
    return badRequest("invalid_version",
                      "version must start with a letter or digit and hold only letters, digits "
                      "and . - + _ (at most 64)");
  }
  if (r.channel != "stable" && r.channel != "beta") {
    return badRequest("invalid_channel", "channel must be stable or beta");
  }
  if (r.builds.empty()) return badRequest("no_builds", "a release needs at least one build");
  std::set<std::string> ids;
  std::set<std::pair<std::string, std::string>> targets;
  for (const auto& b : r.builds) {
    if (!isPlatform(b.platform)) {
      return badRequest("invalid_platform", kPlatformHint);
    }
    if (!isSafeExec(b.exec)) {
      return badRequest("invalid_exec", "exec must be a relative path inside the build");
    }
    if (!ids.insert(b.uploadId).second) {
      return badRequest("duplicate_build", "upload " + b.uploadId + " is listed twice");
    }
    if (!targets.insert({b.platform, b.arch}).second) {
      return badRequest("duplicate_build",
                        "two builds for " + b.platform + (b.arch.empty() ? "" : " " + b.arch));
    }
  }
  return std::nullopt;
}

}  // namespace devserver
