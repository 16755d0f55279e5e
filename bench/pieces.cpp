// The pieces of packing, each alone and on one thread, so that the Windows
// build under Wine can be set against the Linux build on the same machine:
// SHA-256 (OpenSSL, or BCrypt on Windows), Deflate of 1 MiB chunks, CRC-32,
// reading a file and writing one through the platform layer, and one
// hand-off between two threads (a wait and a wake-up each way).
//
//   pieces FILE    FILE is read for the data (its first 256 MiB at most);
//                  FILE.out is written and removed.
//
// Prints MB/s (10^6 bytes of input per second of wall time) and microseconds
// per hand-off.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/sync.h"
#include "publish/sha256.h"
#include "zip/chunk_compressor.h"
#include "zip/crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void show(const char* what, double bytes, double secs) {
  std::printf("%-34s %8.1f MB/s\n", what, bytes / 1e6 / secs);
}

// Microseconds for one wait-and-wake each way between two threads.
template <typename Mutex, typename Condition>
void handOff(const char* what) {
  Mutex mu;
  Condition toWorker, toMain;
  int turn = 0;
  constexpr int kRounds = 20000;
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::unique_lock<Mutex> lock(mu);
      toWorker.wait(lock, [&] { return turn == 1; });
      turn = 0;
      lock.unlock();
      toMain.notify_one();
    }
  });
  const auto t = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    {
      std::lock_guard<Mutex> lock(mu);
      turn = 1;
    }
    toWorker.notify_one();
    std::unique_lock<Mutex> lock(mu);
    toMain.wait(lock, [&] { return turn == 0; });
  }
  const double secs = seconds(t);
  worker.join();
  std::printf("%-34s %8.1f us\n", what, secs / kRounds * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: pieces FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kMax = size_t{256} << 20;

  // Reading, through the platform layer, in chunks as the writer reads.
  std::vector<unsigned char> data;
  {
    auto file = platform::InputFile::open(path);
    if (file.failed()) {
      std::fprintf(stderr, "%s\n", file.error().message().c_str());
      return 1;
    }
    data.resize(kMax);
    const auto t = Clock::now();
    size_t got = 0;
    while (got < kMax) {
      auto n = file->read(reinterpret_cast<char*>(data.data() + got), std::min(kChunk, kMax - got));
      if (n.failed() || *n == 0) break;
      got += *n;
    }
    data.resize(got);
    show("read (page cache)", static_cast<double>(got), seconds(t));
  }
  const double bytes = static_cast<double>(data.size());

  {
    auto out = platform::OutputFile::create(path + ".out");
    if (out.failed()) return 1;
    const auto t = Clock::now();
    for (size_t at = 0; at < data.size(); at += 128 * 1024) {
      if (out->write(data.data() + at, std::min<size_t>(128 * 1024, data.size() - at)).failed())
        return 1;
    }
    if (out->close().failed()) return 1;
    show("write (128 KiB pieces)", bytes, seconds(t));
    platform::removeTree(path + ".out");
  }

  {
    auto sha = Sha256::start();
    if (sha.failed()) return 1;
    const auto t = Clock::now();
    for (size_t at = 0; at < data.size(); at += kChunk) {
      sha->update(data.data() + at, std::min(kChunk, data.size() - at));
    }
    if (sha->hex().failed()) return 1;
    show("SHA-256", bytes, seconds(t));
  }

  {
    const auto t = Clock::now();
    uint32_t crc = 0;
    for (size_t at = 0; at < data.size(); at += kChunk) {
      crc = zip::crc32(crc, data.data() + at, std::min(kChunk, data.size() - at));
    }
    show("CRC-32", bytes, seconds(t));
    if (crc == 1) std::printf("\n");  // keeps the loop
  }

  {
    zip::ChunkCompressor compressor;
    std::vector<unsigned char> out;
    size_t packed = 0;
    const auto t = Clock::now();
    for (size_t at = 0; at < data.size(); at += kChunk) {
      const size_t n = std::min(kChunk, data.size() - at);
      auto got = compressor.compress(data.data() + at, n, at + n == data.size(), out);
      if (got.failed()) return 1;
      packed += *got;
    }
    show("Deflate, level 5, 1 MiB chunks", bytes, seconds(t));
    std::printf("%-34s %8.1f %%\n", "  compressed to", 100.0 * static_cast<double>(packed) / bytes);
  }

  // A ping-pong through one mutex and two condition variables, as the
  // writer hands chunks to a compressing thread and takes them back: with the
  // C++ runtime's own, and with the ones the writer uses.
  handOff<std::mutex, std::condition_variable>("hand-off there and back (std)");
  handOff<tolvane::platform::Mutex, tolvane::platform::ConditionVariable>(
      "hand-off there and back (writer's)");
  return 0;
}
