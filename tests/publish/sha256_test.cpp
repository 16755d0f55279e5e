#include "publish/sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "publish/sha256_pipe.h"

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

// The digest taken on a thread of its own equals the direct one, whatever
// the pieces and however they fall across its blocks.
TEST(Sha256Pipe, SameDigestAsTheDirectOne) {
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
      auto pipe = Sha256Pipe::start();
      ASSERT_FALSE(pipe.failed()) << pipe.error().message();
      for (size_t i = 0; i < text.size(); i += piece)
        (*pipe)->update(text.data() + i, std::min(piece, text.size() - i));
      const auto got = (*pipe)->hex();
      ASSERT_FALSE(got.failed()) << got.error().message();
      EXPECT_EQ(*got, *want) << text.size() << " bytes in pieces of " << piece;
    }
  }
  // Dropped before its end, it still stops its thread.
  auto abandoned = Sha256Pipe::start();
  ASSERT_FALSE(abandoned.failed());
  (*abandoned)->update(input.data(), input.size());
}

// An exception on the hashing thread ends as the digest's error: the
// thread stops, the writer feeding it never waits for it (it is fed far
// more blocks than may queue), and hex() gives the failure instead of a
// digest of part of the data.
TEST(Sha256Pipe, AnExceptionOnTheHashingThreadIsTheDigestsError) {
  const std::string block(1 << 20, 'x');
  const struct {
    const char* name;
    std::function<void()> fault;
    const char* message;
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("injected fault"); },
       "sha256: the hashing thread failed: injected fault"},
      {"anything else thrown", [] { throw 7; },
       "sha256: the hashing thread failed: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> blocks{0};
    auto pipe = Sha256Pipe::start([&] {
      if (++blocks == 2) c.fault();
    });
    ASSERT_FALSE(pipe.failed()) << pipe.error().message();
    for (int i = 0; i < 16; ++i) (*pipe)->update(block.data(), block.size());
    const auto got = (*pipe)->hex();
    ASSERT_TRUE(got.failed()) << *got;
    EXPECT_EQ(got.error().message(), c.message);
    EXPECT_EQ(blocks.load(), 2);
  }
}

}  // namespace
}  // namespace tolvane
