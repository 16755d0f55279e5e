// Error answers as one readable line, whatever the server sent.

#include "http/answer_text.h"

#include <gtest/gtest.h>

namespace tolvane::http {
namespace {

TEST(ReadableBody, Table) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>ERROR: Cache Access Denied</title>";
  for (int i = 0; i < 400; ++i) page += "<p>line " + std::to_string(i) + "</p>\n";
  const struct {
    const char* name;
    std::string body;
    std::string line;
  } cases[] = {
      {"short plain text, trimmed", " denied\n", "denied"},
      {"plain text kept as it is", "a  b: c", "a  b: c"},
      {"S3 error",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>SignatureDoesNotMatch</Code>"
       "<Message>The request signature we calculated does not match</Message>"
       "<RequestId>1</RequestId></Error>",
       "SignatureDoesNotMatch: The request signature we calculated does not match"},
      {"Azure error behind a byte-order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>AuthenticationFailed"
       "</Code><Message>Server failed to authenticate the request.\nRequestId:7</Message></Error>",
       "AuthenticationFailed: Server failed to authenticate the request. RequestId:7"},
      {"XML entities", "<Error><Message>a &lt;b&gt; &amp; c</Message></Error>", "a <b> & c"},
      {"HTML page", page, "ERROR: Cache Access Denied"},
      {"HTML without a title", "<html><body>\n<h1>Nope</h1>\n</body></html>",
       "<html><body> <h1>Nope</h1> </body></html>"},
      {"lines and control characters", "first\r\nsecond\x1b[31m", "first second [31m"},
      {"blank behind a control character", std::string("\0 denied \x01", 10), "denied"},
      {"empty", "", ""},
      {"byte-order mark alone", "\xEF\xBB\xBF", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readableBody(c.body), c.line) << c.name;
}

TEST(ReadableBody, LongTextIsCutAtACharacterNearTheLimit) {
  const std::string text = readableBody(std::string(199, 'a') + "\xC3\xA9" + std::string(500, 'b'));
  EXPECT_EQ(text, std::string(199, 'a') + "\u2026");
  EXPECT_EQ(readableBody(std::string(5 << 20, 'x')).size(), kErrorTextLimit + 3);
}

TEST(ReadableAnswer, AnEmptyBodySaysWhatTheHeadersOrTheStatusLineSay) {
  Response azure{400, "", {{"x-ms-error-code", "InvalidHeaderValue"}}, "Bad Request"};
  EXPECT_EQ(readableAnswer(azure), "InvalidHeaderValue");
  Response s3{403, "", {{"X-Amz-Error-Code", "AccessDenied"}}, "Forbidden"};
  EXPECT_EQ(readableAnswer(s3), "AccessDenied");
  Response bare{400, "  \n", {}, "Bad Request"};
  EXPECT_EQ(readableAnswer(bare), "Bad Request");
  Response body{403, "denied", {{"x-ms-error-code", "X"}}, "Forbidden"};
  EXPECT_EQ(readableAnswer(body), "denied");
}

}  // namespace
}  // namespace tolvane::http
