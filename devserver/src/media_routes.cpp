#include <cctype>
#include <cstdio>
#include <filesystem>

#include "http_util.h"
#include "random.h"
#include "routes.h"

namespace devserver {

namespace {

constexpr std::size_t kMaxMediaBytes = 10u << 20;

// The last element of a client's file name, with characters that could
// confuse a path or a header replaced.
std::string cleanFilename(const std::string& given) {
  std::string name = given.substr(given.find_last_of("/\\:") + 1);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == 0x7f) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "media";
  return name;
}

std::string imageType(const std::string& filename) {
  std::string ext = std::filesystem::path(filename).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return "";
}

// What a multipart upload brought: the "kind" text and the "file" part, which
// goes straight to disk.
struct ReceivedForm {
  std::string kind;
  std::string filename;
  bool sawFile = false;
  std::size_t fileBytes = 0;
  bool writeFailed = false;
};

MaybeError receiveForm(const httplib::ContentReader& reader, const std::string& path,
                       ReceivedForm& form) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return ApiError{500, "storage_error", "could not store the file"};
  std::string part;
  // Always read to the end, so the connection stays in step, and judge after.
  bool read = reader(
      [&](const httplib::MultipartFormData& header) {
        part = header.name;
        if (part == "file") {
          form.sawFile = true;
          form.filename = header.filename;
        }
        return true;
      },
      [&](const char* data, std::size_t len) {
        if (part == "kind" && form.kind.size() < 100) form.kind.append(data, len);
        if (part == "file") {
          form.fileBytes += len;
          if (form.fileBytes <= kMaxMediaBytes && !form.writeFailed) {
            form.writeFailed = std::fwrite(data, 1, len, out) != len;
          }
        }
        return true;
      });
  form.writeFailed = std::fclose(out) != 0 || form.writeFailed;
  if (!read) return badRequest("invalid_form", "the multipart form could not be read");
  if (!form.sawFile) return badRequest("missing_file", "the form needs a \"file\" part");
  if (form.fileBytes == 0) return badRequest("empty_file", "the file is empty");
  if (form.fileBytes > kMaxMediaBytes) {
    return ApiError{413, "too_large", "media files are limited to 10 MiB"};
  }
  if (form.writeFailed) return ApiError{500, "storage_error", "could not store the file"};
  return std::nullopt;
}

}  // namespace

void addMediaRoutes(httplib::Server& svr, Context& ctx) {
  svr.Post(std::string(kApiPrefix) + "/creator/games/([^/]+)/media",
           [&ctx](const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader) {
             auto account = authenticate(ctx, req, res);
             if (!account || !req.is_multipart_form_data()) {
               reader([](const char*, std::size_t) { return true; });
               if (account) sendError(res, badRequest("invalid_form", "send multipart/form-data"));
               return;
             }
             MediaItem item{"m_" + randomHex(12), "", ""};
             const std::string path = ctx.mediaPath(item.id).string();
             ReceivedForm form;
             MaybeError err = receiveForm(reader, path, form);
             if (!err) {
               item.kind = form.kind;
               item.filename = cleanFilename(form.filename);
               err = ctx.catalog.addMedia(account->id, req.matches[1], item);
             }
             if (err) {
               std::error_code ignored;
               std::filesystem::remove(path, ignored);
               return sendError(res, *err);
             }
             sendJson(res, 201, {{"url", ctx.mediaUrl(item)}, {"kind", item.kind}});
           });

  svr.Get("/media/([^/]+)/([^/]+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto item = ctx.catalog.findMedia(req.matches[1]);
    if (!item || item->filename != req.matches[2]) return sendError(res, notFound("no such file"));
    std::string type = imageType(item->filename);
    // Anything but a known image type is offered as a download, never shown.
    sendFile(res, ctx.mediaPath(item->id).string(),
             type.empty() ? "application/octet-stream" : type,
             type.empty() ? "attachment" : "inline");
  });
}

}  // namespace devserver
