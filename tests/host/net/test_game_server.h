/*
 * Plays the remote end of a TCP connection under a test's control. The accept loop records each
 * new socket in open_fds_ and starts a thread that wraps it in a GamePeer and calls the script;
 * the script reads and writes frames through that peer, and the thread closes the socket
 * afterwards. mutex_ guards open_fds_, which the accept thread, the connection threads and the
 * destructor share. Destruction ends the accept loop first, then wakes blocked scripts by shutting
 * their sockets down, then joins them.
 */
#pragma once
// A small game server on the loopback interface for the TCP client's tests
// and benchmarks: blocking sockets, one thread per accepted connection, each
// running the test's script of reads and writes. Frames are encoded here on
// their own, so the client's wire format is checked against an independent
// writer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

using Bytes = std::vector<std::uint8_t>;

// Frame bytes: length (2 + content), id, content.
inline Bytes GameFrame(std::uint16_t id, const Bytes& content, bool bigEndian = true) {
  // The length counts the id but not itself: 3 content bytes give 5. Content must stay within
  // 65533 bytes to fit the 16-bit field.
  const auto len = static_cast<std::uint16_t>(content.size() + 2);
  Bytes out(4 + content.size());
  auto put = [&](std::size_t at, std::uint16_t v) {
    out[at + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    out[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(v & 0xff);
  };
  put(0, len);
  put(2, id);
  std::copy(content.begin(), content.end(), out.begin() + 4);
  return out;
}

// The i / 251 term keeps the bytes from repeating every 256: with seed 1, b[0] is 7 and b[256] is
// 8, so data shifted by a whole 256 bytes still shows.
inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + i / 251) & 0xff);
  return b;
}

// One accepted connection, seen from the server.
class GamePeer {
 public:
  // The peer borrows the descriptor and does not close it. TCP_NODELAY sends small writes at once
  // instead of merging them while an acknowledgement is outstanding.
  explicit GamePeer(int fd) : fd_(fd) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  int fd() const { return fd_; }

  // Loops because recv may return fewer bytes than asked. False means an error or a close,
  // possibly after part of the data has been stored.
  bool ReadExact(void* p, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(p);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd_, out + got, n - got, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  bool ReadFrame(std::uint16_t& id, Bytes& content, bool bigEndian = true) {
    std::uint8_t head[4];
    if (!ReadExact(head, 4)) return false;
    auto get = [&](const std::uint8_t* b) {
      return bigEndian ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    };
    const std::uint16_t len = get(head);
    id = get(head + 2);
    // The length includes the 2-byte id, so a smaller value would make the subtraction below wrap
    // to a huge size.
    if (len < 2) return false;
    content.resize(len - 2u);
    return content.empty() || ReadExact(content.data(), content.size());
  }
  bool Write(const Bytes& b) { return Write(b.data(), b.size()); }
  bool Write(const void* p, std::size_t n) {
    const auto* in = static_cast<const std::uint8_t*>(p);
    std::size_t done = 0;
    while (done < n) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
      // the whole test process.
      const ssize_t r = ::send(fd_, in + done, n - done, MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<std::size_t>(r);
    }
    return true;
  }
  // Each piece in its own segment: a pause after every piece.
  bool WriteInPieces(const Bytes& b, std::size_t piece, int pauseMs) {
    // piece must be above zero or the loop does not advance. Ten bytes in pieces of 4 go out as 4,
    // 4 and 2.
    for (std::size_t i = 0; i < b.size(); i += piece) {
      if (!Write(b.data() + i, std::min(piece, b.size() - i))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
  }
  // Echoes frames until the client closes.
  void Echo(bool bigEndian = true) {
    std::uint16_t id = 0;
    Bytes content;
    while (ReadFrame(id, content, bigEndian))
      if (!Write(GameFrame(id, content, bigEndian))) return;
  }
  // Waits until the client closes (or the server stops).
  void WaitForClose() {
    std::uint8_t sink[4096];
    while (true) {
      const ssize_t r = ::recv(fd_, sink, sizeof sink, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
    }
  }

 private:
  int fd_;
};

class TestGameServer {
 public:
  using Script = std::function<void(GamePeer&)>;

  // Listens on 127.0.0.1 (or ::1 with ipv6) on a free port; every accepted
  // connection runs `script` on its own thread and is closed when it returns.
  explicit TestGameServer(Script script, bool ipv6 = false) : script_(std::move(script)) {
    listen_fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool ok = false;
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      socklen_t len = sizeof a;
      // The port in the zeroed address asks the system for a free one; getsockname then writes the
      // chosen port back into a.
      ok = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      ok = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
      port_ = ntohs(a.sin_port);
    }
    if (!ok || ::listen(listen_fd_, 16) != 0) {
      ::close(listen_fd_);
      // The destructor does not run when the constructor throws, hence the close just before.
      throw std::runtime_error("cannot listen for the test game server");
    }
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestGameServer() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Only the accept thread adds to peers_, so after this join the list is final.
    accept_thread_.join();
    ::close(listen_fd_);
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock, since each connection thread needs mutex_ to finish.
    for (auto& t : peers_) t.join();
  }

  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  bool stopping() const { return stop_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit makes the loop look at stop_ again even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      if (stop_) {
        ::close(fd);
        return;
      }
      open_fds_.push_back(fd);
      ++accepted_;
      peers_.emplace_back([this, fd] {
        GamePeer peer(fd);
        script_(peer);
        std::lock_guard l(mutex_);
        // Removed and closed under one lock, so the destructor cannot shut down a number the
        // system has already given to another socket.
        std::erase(open_fds_, fd);
        ::close(fd);
      });
    }
  }

  // One object called from all connection threads, so state it captures needs its own
  // synchronisation.
  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<std::thread> peers_;
};

}  // namespace ostrel::testing
