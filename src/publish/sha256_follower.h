#pragma once

// The SHA-256 of a file that is being written, taken on a thread of its own
// that follows the writer through the file: each stretch is hashed as soon as
// it is on file, read back while the system still holds it in memory. The
// writer thus neither copies its bytes for the digest nor waits for it,
// however far the hash falls behind in a long stretch of stored data or
// where the system's SHA-256 is slow (Wine's runs at a sixth of OpenSSL's
// speed here); the digest is ready soon after the last byte is written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "publish/sha256.h"

namespace tolvane {

class Sha256Follower {
 public:
  // Follows the file at `path`, which is opened when its first bytes are
  // reported. `beforeBlock` (tests only) runs on the hashing thread before
  // each block it hashes, so that a test can make the thread meet an
  // exception.
  static Result<std::unique_ptr<Sha256Follower>> start(std::string path,
                                                       std::function<void()> beforeBlock = {});
  ~Sha256Follower();
  Sha256Follower(const Sha256Follower&) = delete;
  Sha256Follower& operator=(const Sha256Follower&) = delete;

  // The writer has put `size` more bytes on file, after those before.
  void wrote(size_t size);
  // Waits until every byte reported is hashed and gives the digest, as
  // Sha256::hex does, or the error that stopped the hashing thread. Call it
  // once, after the last write.
  Result<std::string> hex();

 private:
  Sha256Follower(Sha256 sha, std::string path, std::function<void()> beforeBlock);
  void hashLoop();
  Error hashBlocks();
  void giveUp(Error e);

  static constexpr size_t kBlock = 1 << 20;

  Sha256 sha_;
  const std::string path_;
  std::function<void()> beforeBlock_;
  std::optional<platform::InputFile> file_;  // the hashing thread's alone
  std::vector<char> block_;                  // the hashing thread's alone
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  uint64_t written_ = 0;  // bytes on file, as the writer reports them
  uint64_t hashed_ = 0;
  bool ending_ = false;
  // Set when the hashing thread met a failure and stopped.
  Error failure_;
  std::thread thread_;
};

}  // namespace tolvane
