// A NO_PROXY entry that matches nothing reaches the user once, as a notice on
// standard error, and never in JSON mode.

#include <gtest/gtest.h>

#include "support/command_fixture.h"

namespace tolvane::test {
namespace {

class NoProxyNotice : public CommandTest {};

TEST_F(NoProxyNotice, IsANoticeInTextModeAndNothingInJson) {
  env["HTTPS_PROXY"] = "http://proxy.test:3128";
  env["NO_PROXY"] = "localhost,*.corp.test,api.test:8443,api.test:8443";

  const RunResult text = run({"version"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err,
            "warning: NO_PROXY entry \"api.test:8443\" is not used: it names a port, and only "
            "hosts are matched (write the host alone)\n");

  const RunResult json = run({"version", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out.find("NO_PROXY"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::test
