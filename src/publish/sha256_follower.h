#pragma once

// A SHA-256 digest taken on a thread of its own, so that hashing an archive
// as it is written does not slow the thread that writes it. Where the
// system's SHA-256 is slow (Wine's runs at a sixth of OpenSSL's speed here),
// the writer would otherwise wait for it.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/sync.h"
#include "publish/sha256.h"

namespace tolvane {

class Sha256Pipe {
 public:
  // `beforeBlock` (tests only) runs on the hashing thread before each block
  // it hashes, so that a test can make the thread meet an exception.
  static Result<std::unique_ptr<Sha256Pipe>> start(std::function<void()> beforeBlock = {});
  ~Sha256Pipe();
  Sha256Pipe(const Sha256Pipe&) = delete;
  Sha256Pipe& operator=(const Sha256Pipe&) = delete;

  // Copies the bytes; they are hashed later, in order.
  void update(const void* data, size_t size);
  // Waits for everything fed to be hashed and gives the digest, as
  // Sha256::hex does. Call it once.
  Result<std::string> hex();

 private:
  Sha256Pipe(Sha256 sha, std::function<void()> beforeBlock);
  void hashLoop();
  void hashBlocks();
  void giveUp(const char* what);
  void handOver();

  static constexpr size_t kBlock = 1 << 20;
  static constexpr size_t kMaxQueued = 4;  // at most this many blocks wait

  Sha256 sha_;
  std::function<void()> beforeBlock_;
  std::vector<unsigned char> filling_;
  platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  std::deque<std::vector<unsigned char>> queue_;
  std::vector<std::vector<unsigned char>> spare_;
  bool ending_ = false;
  // Set when the hashing thread met an exception and stopped.
  Error failure_;
  std::thread thread_;
};

}  // namespace tolvane
