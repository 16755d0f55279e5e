#include "publish/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "publish/sha256_follower.h"

namespace tolvane {
namespace {

// Known answers, fed in pieces of every size so that the running state is
// exercised, not just one call.
TEST(Sha256, KnownDigestsWhateverThePieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65536}}) {
      auto sha = Sha256::start();
      ASSERT_FALSE(sha.failed()) << sha.error().message();
      for (size_t i = 0; i < c.input.size(); i += piece)
        sha->update(c.input.data() + i, std::min(piece, c.input.size() - i));
      const auto hex = sha->hex();
      ASSERT_FALSE(hex.failed()) << hex.error().message();
      EXPECT_EQ(*hex, c.digest) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

// Once ended, a digest gives no second answer: bytes fed after the end, or
// asking again, is an error rather than the digest of something else.
TEST(Sha256, NothingAfterTheEnd) {
  const struct {
    const char* name;
    bool feedAfter;
  } cases[] = {{"asked twice", false}, {"fed after the end", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sha = Sha256::start();
    ASSERT_FALSE(sha.failed());
    sha->update("abc", 3);
    ASSERT_FALSE(sha->hex().failed());
    if (c.feedAfter) sha->update("d", 1);
    const auto again = sha->hex();
    ASSERT_TRUE(again.failed()) << *again;
    EXPECT_EQ(again.error().message(), "sha256: the digest failed");
  }
}

// A folder of the system's temporary folder, removed with everything in it.
class Sha256FollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::makeTempDir("tolvane-test-");
    ASSERT_FALSE(made.failed()) << made.error().message();
    dir = *made;
  }
  void TearDown() override { platform::removeTree(dir); }
  std::string in(const std::string& name) const { return dir + platform::pathSeparator() + name; }
  std::string dir;
};

// Writes a file a piece at a time, as the archive's writer does, telling the
// follower of each piece once it is on file.
Result<std::string> followWhileWriting(const std::string& path, const std::string& text,
                                       size_t piece, std::function<void()> beforeBlock = {}) {
  auto follower = Sha256Follower::start(path, std::move(beforeBlock));
  if (follower.failed()) return follower.error();
  auto out = platform::OutputFile::create(path);
  if (out.failed()) return out.error();
  for (size_t i = 0; i < text.size(); i += piece) {
    const size_t n = std::min(piece, text.size() - i);
    if (Error e = out->write(text.data() + i, n); e.failed()) return e;
    (*follower)->wrote(n);
  }
  auto digest = (*follower)->hex();
  if (Error e = out->close(); e.failed()) return e;
  return digest;
}

// The digest taken behind the writer equals the direct one, whatever the
// pieces written and however they fall across the blocks it reads.
TEST_F(Sha256FollowerTest, SameDigestAsTheDirectOne) {
  std::mt19937 gen(7);
  std::string input((3 << 20) + 17, '\0');
  for (char& c : input) c = static_cast<char>(gen());
  for (const std::string& text : {std::string(), std::string("abc"), input}) {
    auto direct = Sha256::start();
    ASSERT_FALSE(direct.failed());
    direct->update(text.data(), text.size());
    const auto want = direct->hex();
    ASSERT_FALSE(want.failed());
    for (size_t piece : {size_t{4097}, size_t{1} << 20, size_t{5} << 20}) {
      const auto got = followWhileWriting(in("a.zip"), text, piece);
      ASSERT_FALSE(got.failed()) << got.error().message();
      EXPECT_EQ(*got, *want) << text.size() << " bytes in pieces of " << piece;
    }
  }
  // Nothing written: the file need not even exist.
  auto none = Sha256Follower::start(in("missing"));
  ASSERT_FALSE(none.failed());
  const auto empty = (*none)->hex();
  ASSERT_FALSE(empty.failed()) << empty.error().message();
  EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Dropped before its end, it still stops its thread.
  auto abandoned = Sha256Follower::start(in("a.zip"));
  ASSERT_FALSE(abandoned.failed());
  (*abandoned)->wrote(input.size());
}

// A failure on the hashing thread ends as the digest's error, never as a
// digest of part of the data: an exception it meets, a file it cannot open,
// and a file shorter than what the writer reported.
TEST_F(Sha256FollowerTest, AFailureOnTheHashingThreadIsTheDigestsError) {
  const std::string data(3 << 20, 'x');
  const auto throwOnSecond = [](std::function<void()> fault) {
    return [fault, blocks = std::make_shared<int>(0)] {
      if (++*blocks == 2) fault();
    };
  };
  const struct {
    const char* name;
    std::function<void()> beforeBlock;
    const char* message;
  } cases[] = {
      {"a standard exception", throwOnSecond([] { throw std::runtime_error("injected fault"); }),
       "sha256: the hashing thread failed: injected fault"},
      {"anything else thrown", throwOnSecond([] { throw 7; }),
       "sha256: the hashing thread failed: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = followWhileWriting(in("a.zip"), data, 1 << 20, c.beforeBlock);
    ASSERT_TRUE(got.failed()) << *got;
    EXPECT_EQ(got.error().message(), c.message);
  }

  auto missing = Sha256Follower::start(in("missing"));
  ASSERT_FALSE(missing.failed());
  (*missing)->wrote(10);
  const auto notThere = (*missing)->hex();
  ASSERT_TRUE(notThere.failed()) << *notThere;
  EXPECT_EQ(notThere.error().message().rfind("sha256: open " + in("missing"), 0), 0u)
      << notThere.error().message();

  ASSERT_FALSE(followWhileWriting(in("short"), "abc", 3).failed());
  auto shorter = Sha256Follower::start(in("short"));
  ASSERT_FALSE(shorter.failed());
  (*shorter)->wrote(4);
  const auto cut = (*shorter)->hex();
  ASSERT_TRUE(cut.failed()) << *cut;
  EXPECT_EQ(cut.error().message(), "sha256: " + in("short") + ": shorter than what was written");
}

}  // namespace
}  // namespace tolvane
