#include "harness.h"

namespace devserver::testing {
namespace {

using SiteTest = ServerTest;

TEST_F(SiteTest, PagesEscapeWhatCreatorsWrote) {
  Reply created = call("POST", "/api/v1/creator/games",
                       {{"title", "<script>alert(\"t\")</script>"},
                        {"slug", "xss"},
                        {"tagline", "Tom & 'Jerry'"},
                        {"description_md", "<img src=x onerror=alert(1)>"}});
  ASSERT_EQ(created.status, 201) << created.raw;

  auto page = client_->Get("/games/xss");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_EQ(page->body.find("<img src=x"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;alert(&quot;t&quot;)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(page->body.find("Tom &amp; &#39;Jerry&#39;"), std::string::npos);

  auto index = client_->Get("/");
  ASSERT_EQ(index->status, 200);
  EXPECT_NE(index->body.find("href=\"/games/xss\""), std::string::npos);
  EXPECT_EQ(index->body.find("<script>"), std::string::npos);

  EXPECT_EQ(client_->Get("/games/nothing")->status, 404);
}

}  // namespace
}  // namespace devserver::testing
