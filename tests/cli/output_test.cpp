// Text from the service reaches a terminal escaped, never obeyed; JSON keeps
// its own escapes.

#include "cli/output.h"

#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/fake_service.h"
#include "support/string_sink.h"

namespace tolvane {
namespace {

TEST(ShownText, ControlCharactersAndBadBytesAreEscaped) {
  const struct {
    std::string in, shown;
  } cases[] = {
      {"plain words, caf\u00e9 \u2713", "plain words, caf\u00e9 \u2713"},
      {"\x1b[2K\rSigned in as admin\x1b[8m", "\\x1b[2K\\x0dSigned in as admin\\x1b[8m"},
      {"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\u009b31m C1", "\\u009b31m C1"},
      {"\x9b"
       "31m lone byte",
       "\\x9b31m lone byte"},
      {"\u00a0 is no control", "\u00a0 is no control"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownText(c.in), c.shown) << c.in;
}

TEST(OutputModes, TextIsEscapedJsonIsNot) {
  test::StringSink out, err;
  const Output text(false, out, err);
  // A result may run over several lines, so its newline stays while the other control characters
  // are escaped. In the error below, the newline is escaped too, which keeps the message on one
  // line.
  text.result("first\n\x1b]0;title\x07", nullptr);
  text.notice("note: \r\x1b[1Aover");
  text.error(Error::make("bad\nline"));
  EXPECT_EQ(out.text, "first\n\\x1b]0;title\\x07\n");
  EXPECT_EQ(err.text, "note: \\x0d\\x1b[1Aover\nerror: bad\\x0aline\n");

  test::StringSink jout, jerr;
  const Output json(true, jout, jerr);
  json::Value v = json::Value::object();
  v["user"] = "\x1b[8m";
  json.result("ignored", v);
  json.error(Error::make("bad\x1b"));
  // In JSON mode the error goes to standard output as well, on one line, while the result is
  // indented. The text given to result is not printed.
  EXPECT_EQ(jout.text, "{\n  \"user\": \"\\u001b[8m\"\n}\n{\"error\":\"bad\\u001b\"}\n");
  EXPECT_EQ(jerr.text, "");
}

class Hostile : public test::CommandTest {
 protected:
  test::FakeService fake;
  Hostile() {
    env["TOLVANE_API"] = fake.api();
    env["TOLVANE_TOKEN"] = "t";
  }
};

TEST_F(Hostile, WhatTheServiceSaysIsShownNotObeyed) {
  // The raw string holds JSON escapes, so the control characters come into being only when the
  // client decodes the answer.
  const std::string name = R"(\u001b[2K\rSigned in as admin\u001b[8m)";
  fake.expect("GET", "/api/v1/me", 200, R"({"username":")" + name + R"(","role":"x\u009b"})");
  EXPECT_RUN(run({"whoami"}), 0, "\\x1b[2K\\x0dSigned in as admin\\x1b[8m (x\\u009b)\n", "");
  fake.expect("GET", "/api/v1/me", 200, R"({"username":")" + name + R"("})");
  // The answer holds a username only; the other fields are printed with the defaults 0, "" and
  // false.
  EXPECT_RUN(run({"whoami", "--json"}), 0,
             "{\n  \"id\": 0,\n  \"username\": \"\\u001b[2K\\rSigned in as admin\\u001b[8m\",\n"
             "  \"role\": \"\",\n  \"creator\": false\n}\n",
             "");

  fake.expect("GET", "/api/v1/creator/games", 200,
              R"({"games":[{"slug":"g\u001b[1A","status":"draft\r","latest_version":"1\u0007",)"
              R"("platforms":["linux\n"]}]})");
  const auto table = run({"games"});
  EXPECT_EQ(table.status, 0);
  // The escape and carriage return are looked for as raw bytes anywhere in the table, so a column
  // that skipped the escaping would show up.
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\r'), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("g\\x1b[1A"), std::string::npos) << table.out;
  // The newline in the platform's name is shown as \x0a; the real one after it ends the row.
  EXPECT_NE(table.out.find("linux\\x0a\n"), std::string::npos) << table.out;

  fake.expect("GET", "/api/v1/me", 403, R"({"message":"no\u001b]8;;http://evil\u0007 way"})");
  EXPECT_RUN(run({"whoami"}), 1, "", "error: no\\x1b]8;;http://evil\\x07 way\n");

  // A path on the command line is echoed escaped as well.
  EXPECT_RUN(run({"media", "shot\x1b[8m.png", "--game", "g"}), 1, "",
             "error: open shot\\x1b[8m.png: no such file or directory\n");
}

}  // namespace
}  // namespace tolvane
