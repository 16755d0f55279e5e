#include "http/multipart.h"

#include <gtest/gtest.h>

namespace tolvane::http {
namespace {

TEST(MultipartForm, ExactBytes) {
  MultipartForm form("B0UND");
  form.addField("kind", "cover");
  form.beginFile("file", "a \"b\"\\c\r\n.png", "application/octet-stream");
  form.appendContent("xy\0z", 4);
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B0UND");
  using namespace std::string_literals;
  EXPECT_EQ(form.finish(),
            "--B0UND\r\n"
            "Content-Disposition: form-data; name=\"kind\"\r\n\r\n"
            "cover\r\n"
            "--B0UND\r\n"
            "Content-Disposition: form-data; name=\"file\"; "
            "filename=\"a \\\"b\\\"\\\\c%0D%0A.png\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n"
            "xy\0z\r\n"
            "--B0UND--\r\n"s);
}

TEST(MultipartForm, FreshRandomBoundaries) {
  const MultipartForm a, b;
  EXPECT_EQ(a.boundary().size(), 60u);
  EXPECT_NE(a.boundary(), b.boundary());
}

}  // namespace
}  // namespace tolvane::http
