#include "publish/sha256_pipe.h"

#include <cstring>
#include <system_error>

namespace tolvane {

Result<std::unique_ptr<Sha256Pipe>> Sha256Pipe::start() {
  auto sha = Sha256::start();
  if (sha.failed()) return sha.error();
  std::unique_ptr<Sha256Pipe> pipe(new Sha256Pipe(std::move(*sha)));
  try {
    pipe->thread_ = std::thread([p = pipe.get()] { p->hashLoop(); });
  } catch (const std::system_error& e) {
    return Error::make(std::string("sha256: cannot start a thread: ") + e.what());
  }
  return pipe;
}

Sha256Pipe::Sha256Pipe(Sha256 sha) : sha_(std::move(sha)) { filling_.reserve(kBlock); }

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
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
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

void Sha256Pipe::hashLoop() {
  std::unique_lock<platform::Mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;  // ending, and everything handed over is hashed
    std::vector<unsigned char> block = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    sha_.update(block.data(), block.size());
    lock.lock();
    spare_.push_back(std::move(block));
  }
}

Result<std::string> Sha256Pipe::hex() {
  if (!filling_.empty()) handOver();
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return sha_.hex();
}

}  // namespace tolvane
