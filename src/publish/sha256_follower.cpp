/*
 * Hashes a growing file on a second thread, with two byte counts shared under one mutex: the
 * writer raises written_, and the thread reads the file up to there and raises hashed_. The calls
 * run start, wrote after each stretch, then hex, which ends and joins the thread. A failure on the
 * thread is kept in failure_ until hex returns it.
 */
#include "publish/sha256_follower.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace tolvane {

Result<std::unique_ptr<Sha256Follower>> Sha256Follower::start(std::string path,
                                                              std::function<void()> beforeBlock) {
  auto sha = Sha256::start();
  if (sha.failed()) return sha.error();
  std::unique_ptr<Sha256Follower> follower(
      new Sha256Follower(std::move(*sha), std::move(path), std::move(beforeBlock)));
  try {
    follower->thread_ = std::thread([f = follower.get()] { f->hashLoop(); });
  } catch (const std::system_error& e) {
    return Error::make(std::string("sha256: cannot start a thread: ") + e.what());
  }
  return follower;
}

Sha256Follower::Sha256Follower(Sha256 sha, std::string path, std::function<void()> beforeBlock)
    : sha_(std::move(sha)), path_(std::move(path)), beforeBlock_(std::move(beforeBlock)) {}

Sha256Follower::~Sha256Follower() {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    ending_ = true;
    // Nothing waits for the digest any more: the thread need not finish it.
    failure_ = Error::make("sha256: abandoned");
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sha256Follower::wrote(size_t size) {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    written_ += size;
  }
  changed_.notify_all();
}

// The hashing thread's life. An exception it meets (memory running out)
// becomes the digest's error, like a failed read.
void Sha256Follower::hashLoop() {
  try {
    if (Error e = hashBlocks(); e.failed()) giveUp(e);
  } catch (const std::exception& e) {
    giveUp(Error::make(std::string("sha256: the hashing thread failed: ") + e.what()));
  } catch (...) {
    giveUp(Error::make("sha256: the hashing thread failed: unknown exception"));
  }
}

Error Sha256Follower::hashBlocks() {
  block_.resize(kBlock);
  std::unique_lock<platform::Mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return written_ > hashed_ || ending_ || failure_.failed(); });
    // Ending alone does not stop the loop: bytes reported but not yet hashed are still taken
    // first, so the digest covers them.
    if (failure_.failed() || written_ == hashed_) return {};  // abandoned, or all hashed
    const uint64_t at = hashed_;
    // With 2.5 MiB reported at once, the rounds take 1 MiB, 1 MiB and 0.5 MiB.
    const auto n = static_cast<size_t>(std::min<uint64_t>(written_ - at, kBlock));
    // Reading and hashing run without the lock, so wrote() is not held up by them.
    lock.unlock();
    if (!file_) {
      auto opened = platform::InputFile::open(path_);
      if (opened.failed()) return Error::wrap("sha256: ", opened.error());
      file_.emplace(std::move(*opened));
    }
    auto got = file_->readAt(at, block_.data(), n);
    if (got.failed()) return Error::wrap("sha256: read " + path_ + ": ", got.error());
    if (*got != n) return Error::make("sha256: " + path_ + ": shorter than what was written");
    if (beforeBlock_) beforeBlock_();
    sha_.update(block_.data(), n);
    lock.lock();
    hashed_ += n;
  }
}

void Sha256Follower::giveUp(Error e) {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    // The first failure stays; a later one does not replace it.
    if (!failure_.failed()) failure_ = std::move(e);
  }
  changed_.notify_all();
}

Result<std::string> Sha256Follower::hex() {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // After the join no other thread touches failure_ or sha_, so neither needs the lock.
  if (failure_.failed()) return failure_;
  return sha_.hex();
}

}  // namespace tolvane
