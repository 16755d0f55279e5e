#include <charconv>
#include <cstdio>
#include <filesystem>

#include "http_util.h"
#include "routes.h"
#include "sha256.h"
#include "slug.h"

namespace devserver {

namespace {

const std::string kStoragePrefix = "/storage/";

bool sameSecret(const std::string& a, const std::string& b) {
  // Compare every byte so that the time taken does not tell how much matched.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string mediaTypeOf(const std::string& contentType) {
  std::string type = contentType.substr(0, contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

MaybeError checkHeaders(const httplib::Request& req, const Upload& up) {
  if (req.has_header("Transfer-Encoding")) {
    return ApiError{411, "length_required", "send the build with Content-Length, not in chunks"};
  }
  if (!req.has_header("Content-Length")) {
    return ApiError{411, "length_required", "Content-Length is required"};
  }
  const std::string length = req.get_header_value("Content-Length");
  std::uint64_t declared = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
  if (ec != std::errc() || end != length.data() + length.size() || declared != up.request.size) {
    return badRequest("size_mismatch", "Content-Length " + length +
                                           " does not match the size given for the slot, " +
                                           std::to_string(up.request.size));
  }
  if (!sameSecret(req.get_header_value("X-Upload-Token"), up.token)) {
    return ApiError{403, "invalid_upload_token", "X-Upload-Token is missing or wrong"};
  }
  if (mediaTypeOf(req.get_header_value("Content-Type")) != up.contentType) {
    return ApiError{415, "wrong_content_type", "Content-Type must be " + up.contentType};
  }
  return std::nullopt;
}

// Decides from the headers alone whether a PUT may send its body. Runs in the
// 100-continue hook when the client waits for one, else in the handler; an
// injected failure is taken only on the first of the two.
Result<Upload> admit(Context& ctx, const httplib::Request& req, bool takeFault) {
  if (takeFault) {
    if (auto status = ctx.faults.takeUploadFailure()) {
      return ApiError{*status, "injected_failure", "upload failure injected by the devserver"};
    }
  }
  const std::string id = req.path.substr(kStoragePrefix.size());
  auto up = ctx.catalog.findUpload(id);
  if (!up) return notFound("no upload slot \"" + id + "\"");
  if (auto err = checkHeaders(req, *up)) return *err;
  return *up;
}

void drain(const httplib::ContentReader& reader) {
  reader([](const char*, std::size_t) { return true; });
}

// Streams the body to a side file while hashing it and moves it into place
// only once length and digest match what the slot promised.
MaybeError receive(const Context& ctx, const httplib::ContentReader& reader, const Upload& up) {
  const std::string finalPath = ctx.uploadPath(up.id).string();
  const std::string partPath = finalPath + ".part";
  std::FILE* out = std::fopen(partPath.c_str(), "wb");
  if (!out) {
    drain(reader);
    return ApiError{500, "storage_error", "could not open the storage file"};
  }
  std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
  Sha256 hash;
  std::uint64_t received = 0;
  bool writeFailed = false;
  bool complete = reader([&](const char* data, std::size_t len) {
    received += len;
    hash.update(data, len);
    if (!writeFailed) writeFailed = std::fwrite(data, 1, len, out) != len;
    return true;
  });
  writeFailed = std::fclose(out) != 0 || writeFailed;

  auto discard = [&](ApiError error) -> MaybeError {
    std::error_code ignored;
    std::filesystem::remove(partPath, ignored);
    return error;
  };
  if (!complete || received != up.request.size) {
    return discard(badRequest("incomplete_body", "the body ended before Content-Length bytes"));
  }
  if (writeFailed) return discard({500, "storage_error", "could not write the storage file"});
  std::string digest = hash.hexDigest();
  if (digest != up.request.sha256) {
    return discard(badRequest(
        "sha256_mismatch",
        "the body's SHA-256 is " + digest + ", the slot was asked for " + up.request.sha256));
  }
  std::error_code ec;
  std::filesystem::rename(partPath, finalPath, ec);
  if (ec) return discard({500, "storage_error", "could not store the file"});
  return std::nullopt;
}

}  // namespace

void addStorageRoutes(httplib::Server& svr, Context& ctx) {
  svr.set_expect_100_continue_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "PUT" || !req.path.starts_with(kStoragePrefix)) return 100;
    auto up = admit(ctx, req, /*takeFault=*/true);
    if (!up.failed()) return 100;
    sendError(res, up.error());
    return res.status;
  });

  svr.Put(kStoragePrefix + "([^/]+)", [&ctx](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
    // httplib calls the hook for exactly this header value.
    bool hookRan = req.get_header_value("Expect") == "100-continue";
    auto up = admit(ctx, req, /*takeFault=*/!hookRan);
    if (up.failed()) {
      drain(reader);
      return sendError(res, up.error());
    }
    if (auto busy = ctx.catalog.beginReceiving(up.value().id)) {
      drain(reader);
      return sendError(res, *busy);
    }
    MaybeError err = receive(ctx, reader, up.value());
    ctx.catalog.endReceiving(up.value().id, !err);
    if (err) return sendError(res, *err);
    sendJson(res, up.value().stored ? 200 : 201,
             {{"upload_id", up.value().id},
              {"size", up.value().request.size},
              {"sha256", up.value().request.sha256}});
  });

  // Archives of releases, for the site's download links.
  svr.Get("/files/([^/]+)/([^/]+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto up = ctx.catalog.findUpload(req.matches[1]);
    if (!up || !up->released || up->request.filename != req.matches[2]) {
      return sendError(res, notFound("no such file"));
    }
    std::string name = downloadName(up->slug, up->request.filename);
    for (char& c : name) {
      if (c == '"' || c == '\\') c = '_';
    }
    sendFile(res, ctx.uploadPath(up->id).string(), up->contentType,
             "attachment; filename=\"" + name + "\"");
  });
}

}  // namespace devserver
