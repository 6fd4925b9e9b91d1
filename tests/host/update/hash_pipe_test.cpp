#include "host/update/hash_pipe.h"

#include <gtest/gtest.h>

#include <string>
#include <future>
#include <mutex>
#include <thread>

#include "host/crypto/md5_util.h"

namespace ostrel {
namespace {

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
  return s;
}

const std::uint8_t* U8(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// Blocks pushed faster than they are hashed, through a queue far smaller
// than the data: the digest is that of all bytes in order.
TEST(HashPipeTest, DigestCoversEveryBlockInOrderThroughABoundedQueue) {
  engine::Workers workers(2);
  const std::string data = Bytes(3 << 20, 1);
  struct Case {
    std::size_t block, queue;
  } cases[] = {{1, 64}, {4096, 16384}, {65536, 65536}, {100000, 1u << 20}, {1u << 20, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    auto pipe = std::make_shared<HashPipe>(workers, std::make_shared<Md5Stream>(), c.queue);
    const std::size_t total = c.block == 1 ? 5000 : data.size();
    for (std::size_t at = 0; at < total; at += c.block) pipe->Push(U8(data, at), std::min(c.block, total - at));
    std::size_t hashed = 0;
    EXPECT_EQ(pipe->Finish(hashed), MD5Util::MD5(std::string_view(data).substr(0, total)));
    EXPECT_EQ(hashed, total);
  }
}

// A resumed file's digest already holds its part; a restart drops it and
// whatever was queued.
TEST(HashPipeTest, ContinuesAGivenDigestAndResetStartsAgain) {
  engine::Workers workers(1);
  const std::string part = Bytes(70000, 2), tail = Bytes(50000, 3);
  auto digest = std::make_shared<Md5Stream>();
  digest->Update(part.data(), part.size());
  auto pipe = std::make_shared<HashPipe>(workers, digest, 4096);
  pipe->Push(U8(tail), tail.size());
  std::size_t hashed = 0;
  EXPECT_EQ(pipe->Finish(hashed), MD5Util::MD5(part + tail));
  EXPECT_EQ(hashed, part.size() + tail.size());

  auto again = std::make_shared<HashPipe>(workers, digest, 4096);
  for (int i = 0; i < 20; ++i) again->Push(U8(part), 1000);
  again->Reset();
  again->Push(U8(tail), tail.size());
  EXPECT_EQ(again->Finish(hashed), MD5Util::MD5(tail));
  EXPECT_EQ(hashed, tail.size());
}

// Finish from a worker while every worker is busy finishing: it hashes the
// rest itself instead of waiting for a drain job that cannot run.
TEST(HashPipeTest, FinishOnTheOnlyWorkerDoesNotWaitForItself) {
  engine::Workers workers(1);
  const std::string data = Bytes(200000, 4);
  auto pipe = std::make_shared<HashPipe>(workers, std::make_shared<Md5Stream>(), 1u << 20);
  std::promise<std::string> result;
  std::mutex gate;
  std::unique_lock hold(gate);
  workers.Post([&] {
    std::lock_guard wait_for_pushes(gate);
    std::size_t hashed = 0;
    result.set_value(pipe->Finish(hashed));
  });
  pipe->Push(U8(data), data.size());  // its drain job queues behind the Finish
  hold.unlock();
  EXPECT_EQ(result.get_future().get(), MD5Util::MD5(data));
}

}  // namespace
}  // namespace ostrel
