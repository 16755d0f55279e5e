#pragma once

// A multipart/form-data body (RFC 7578) built in memory.

#include <string>

namespace tolvane::http {

class MultipartForm {
 public:
  // A fresh random boundary.
  MultipartForm();
  explicit MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}

  const std::string& boundary() const { return boundary_; }
  std::string contentType() const { return "multipart/form-data; boundary=" + boundary_; }

  void addField(const std::string& name, const std::string& value);
  // Starts a file part; its content follows through appendContent.
  void beginFile(const std::string& name, const std::string& filename, const std::string& type);
  void appendContent(const char* data, size_t n) { body_.append(data, n); }
  // Ends the form and hands the body over.
  std::string finish();

 private:
  void beginPart();
  std::string boundary_;
  std::string body_;
};

}  // namespace tolvane::http
