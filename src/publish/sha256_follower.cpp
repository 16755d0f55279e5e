#include "publish/sha256_pipe.h"

#include <cstring>
#include <exception>
#include <system_error>

namespace tolvane {

Result<std::unique_ptr<Sha256Pipe>> Sha256Pipe::start(std::function<void()> beforeBlock) {
  auto sha = Sha256::start();
  if (sha.failed()) return sha.error();
  std::unique_ptr<Sha256Pipe> pipe(new Sha256Pipe(std::move(*sha), std::move(beforeBlock)));
  try {
    pipe->thread_ = std::thread([p = pipe.get()] { p->hashLoop(); });
  } catch (const std::system_error& e) {
    return Error::make(std::string("sha256: cannot start a thread: ") + e.what());
  }
  return pipe;
}

Sha256Pipe::Sha256Pipe(Sha256 sha, std::function<void()> beforeBlock)
    : sha_(std::move(sha)), beforeBlock_(std::move(beforeBlock)) {
  filling_.reserve(kBlock);
}

Sha256Pipe::~Sha256Pipe() {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sha256Pipe::update(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const size_t n = std::min(size, kBlock - filling_.size());
    filling_.insert(filling_.end(), p, p + n);
    p += n;
    size -= n;
    if (filling_.size() == kBlock) handOver();
  }
}

void Sha256Pipe::handOver() {
  std::unique_lock<platform::Mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || failure_.failed(); });
  if (failure_.failed()) {
    filling_.clear();  // nothing hashes it any more; hex() gives the failure
    return;
  }
  queue_.push_back(std::move(filling_));
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_ = {};
  }
  filling_.clear();
  filling_.reserve(kBlock);
  lock.unlock();
  changed_.notify_all();
}

// The hashing thread's life. An exception it meets (memory running out)
// becomes the digest's error, and the blocks still handed over are dropped
// so the writer never waits for a thread that is gone.
void Sha256Pipe::hashLoop() {
  try {
    hashBlocks();
  } catch (const std::exception& e) {
    giveUp(e.what());
  } catch (...) {
    giveUp("unknown exception");
  }
}

void Sha256Pipe::hashBlocks() {
  std::unique_lock<platform::Mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;  // ending, and everything handed over is hashed
    std::vector<unsigned char> block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    if (beforeBlock_) beforeBlock_();
    sha_.update(block.data(), block.size());
    lock.lock();
    spare_.push_back(std::move(block));
  }
}

void Sha256Pipe::giveUp(const char* what) {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    failure_ = Error::make(std::string("sha256: the hashing thread failed: ") + what);
    queue_.clear();
  }
  changed_.notify_all();
}

Result<std::string> Sha256Pipe::hex() {
  if (!filling_.empty()) handOver();
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (failure_.failed()) return failure_;
  return sha_.hex();
}

}  // namespace tolvane
