#include "host/net/socket_client.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "engine/base/errors.h"
#include "host/core/log_system.h"
#include "host/net/frame_codec.h"
#include "host/net/net_io.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

// A short name for the socket errors an owner may want to tell apart, then
// the system's text: "ConnectionRefused:Connection refused".
std::string ErrorText(const std::error_code& ec) {
  namespace e = asio::error;
  const char* name = "SocketError";
  if (ec == e::connection_refused) name = "ConnectionRefused";
  else if (ec == e::connection_reset) name = "ConnectionReset";
  else if (ec == e::connection_aborted) name = "ConnectionAborted";
  else if (ec == e::timed_out) name = "TimedOut";
  else if (ec == e::host_unreachable) name = "HostUnreachable";
  else if (ec == e::network_unreachable) name = "NetworkUnreachable";
  else if (ec == e::network_down) name = "NetworkDown";
  else if (ec == e::network_reset) name = "NetworkReset";
  else if (ec == e::broken_pipe) name = "Shutdown";
  else if (ec == e::not_connected) name = "NotConnected";
  else if (ec == e::address_family_not_supported) name = "AddressFamilyNotSupported";
  else if (ec == e::host_not_found) name = "HostNotFound";
  else if (ec == e::host_not_found_try_again) name = "TryAgain";
  else if (ec == e::no_data) name = "NoData";
  else if (ec == e::service_not_found) name = "TypeNotFound";
  return std::string(name) + ":" + ec.message();
}

// The content handed to onReceiveMsg, in the reused vector: most messages
// are a few bytes, copied inline instead of through a call.
inline void CopyContent(std::vector<std::uint8_t>& to, const std::uint8_t* from, std::size_t len) {
  if (to.size() != len) to.resize(len);
  std::uint8_t* out = to.data();
  if (len >= 8 && len <= 16) {
    std::memcpy(out, from, 8);
    std::memcpy(out + len - 8, from + len - 8, 8);
  } else if (len >= 4 && len < 8) {
    std::memcpy(out, from, 4);
    std::memcpy(out + len - 4, from + len - 4, 4);
  } else if (len > 16) {
    std::memcpy(out, from, len);
  } else {
    for (std::size_t i = 0; i < len; ++i) out[i] = from[i];
  }
}

void SetTimeOutOption(int fd, int option, std::int32_t ms) {
  timeval tv{};
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A mutex that spins a little before it sleeps (glibc's adaptive kind). The
// hand-off sections are a swap or one read's copy: sleeping on the futex
// and being woken costs the main thread far more than the wait.
class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
#if defined(__GLIBC__)
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace

// What the I/O thread may reach of the client: its queue, while the client lives.
struct SocketClient::Link {
  std::mutex mutex;
  SocketClient* client = nullptr;
  ActionQueue* queue = nullptr;
};

// One connection attempt and what it carries. Handlers on the I/O thread hold
// it by shared pointer, so a pending read never outlives its buffers; the
// client lets go of it on Close and it dies with its last handler.
//
// Received frames travel to the main thread in one byte buffer (`inbox`,
// each frame as id, length, content in native order: frame::CutInPlace),
// cut where they were read, outside the lock, copied over in one piece under
// one short lock per read, and taken whole by the main thread's pump, which
// swaps it with its own `delivering` buffer: no allocation per frame once
// the buffers have grown, one lock per hand-off. Outgoing frames go the
// other way through `outbox`.
struct SocketClient::Connection : std::enable_shared_from_this<Connection> {
  Connection(std::uint64_t gen, std::shared_ptr<Link> l)
      : socket(net::IoContext()),
        resolver(net::IoContext()),
        write_timer(net::IoContext()),
        generation(gen),
        link(std::move(l)) {}

  asio::ip::tcp::socket socket;      // I/O thread
  asio::ip::tcp::resolver resolver;  // I/O thread
  asio::steady_timer write_timer;    // I/O thread
  const std::uint64_t generation;
  const std::shared_ptr<Link> link;
  // I/O thread: the part frame held from the reads before, then the bytes
  // of this read.
  std::vector<std::uint8_t> rx;
  std::size_t rx_held = 0;
  static constexpr int kReadsPerTurn = 16;

  std::atomic<bool> big_endian{true};
  std::atomic<std::int32_t> send_time_out_ms{0};
  std::atomic<std::int32_t> receive_time_out_ms{0};
  std::atomic<std::size_t> receive_limit{kDefaultReceiveBufferLimit};
  std::atomic<std::size_t> send_limit{kDefaultSendBufferLimit};
  // Received frames not yet delivered, each counted as content + kFrameCost.
  std::atomic<std::size_t> pending_bytes{0};
  // Written frames not yet taken by the socket.
  std::atomic<std::size_t> out_bytes{0};
  // The socket is connected: set when the connect completes, cleared by any
  // failure or the owner's close.
  std::atomic<bool> connected{false};
  // The owner let go; completions after this do nothing.
  std::atomic<bool> closed{false};
  // A failure was detected; the connection reports one failure only.
  std::atomic<bool> failed{false};

  // --- shared with the main thread, under box_mutex ---
  AdaptiveMutex box_mutex;
  std::vector<std::uint8_t> inbox;
  bool pump_posted = false;
  bool connect_ready = false;
  bool has_failure = false;
  bool drop_backlog = false;
  bool connect_error = false;
  std::int32_t fail_code = 0;
  std::string fail_msg;

  // --- main thread ---
  std::vector<std::uint8_t> delivering;
  std::size_t delivering_at = 0;
  std::vector<std::uint8_t> message;  // the content handed to onReceiveMsg, reused
  bool reported = false;              // onConnected was raised and no disconnect yet

  // --- outgoing, under out_mutex ---
  std::mutex out_mutex;
  std::vector<std::uint8_t> outbox;
  bool writing = false;  // a write turn is posted or running on the I/O thread
  // --- I/O thread ---
  std::vector<std::uint8_t> sending;
  std::size_t sent = 0;
  std::uint64_t write_turn = 0;

  // --- I/O thread ---
  void Start(const std::string& host, std::int32_t port) {
    if (closed) return;
    resolver.async_resolve(host, std::to_string(port),
                           [self = shared_from_this()](const std::error_code& ec,
                                                       asio::ip::tcp::resolver::results_type results) {
                             self->OnResolved(ec, std::move(results));
                           });
  }

  void OnResolved(const std::error_code& ec, asio::ip::tcp::resolver::results_type results) {
    if (closed) return;
    if (ec) return AsyncOnConnectError(1, ErrorText(ec));
    asio::async_connect(socket, results, [self = shared_from_this()](const std::error_code& e, const auto&) {
      self->AsyncOnConnect(e);
    });
  }

  void AsyncOnConnect(const std::error_code& ec) {
    if (closed) return;
    if (ec) return AsyncOnConnectError(1, ErrorText(ec));
    if (!socket.is_open()) return AsyncOnConnectError(1, "connect failed.");
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const int native = socket.native_handle();
    SetTimeOutOption(native, SO_SNDTIMEO, send_time_out_ms);
    SetTimeOutOption(native, SO_RCVTIMEO, receive_time_out_ms);
    // Reads after a full one are tried at once and must not block.
    socket.non_blocking(true, ignored);
    connected.store(true, std::memory_order_release);
    bool wake;
    {
      std::lock_guard lock(box_mutex);
      connect_ready = true;
      wake = ClaimPumpLocked();
    }
    if (wake) PostPump();
    StartRead();
  }

  void StartRead() {
    socket.async_read_some(ReadBuffer(), [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
      self->AsyncOnRead(ec, n);
    });
  }

  // Room for one read after the part frame held from before.
  asio::mutable_buffer ReadBuffer() {
    if (rx.size() < rx_held + MAX_READ) rx.resize(rx_held + MAX_READ);
    return asio::buffer(rx.data() + rx_held, MAX_READ);
  }

  void AsyncOnRead(const std::error_code& ec, std::size_t n) {
    if (closed || failed) return;
    if (!Received(ec, n)) return;
    // A full read means more is likely waiting: read on at once, a few times,
    // instead of a round through the reactor for every read.
    for (int i = 0; n == MAX_READ && i < kReadsPerTurn && !closed && !failed; ++i) {
      std::error_code e;
      n = socket.read_some(ReadBuffer(), e);
      if (e == asio::error::would_block || e == asio::error::try_again) break;
      if (!Received(e, n)) return;
    }
    if (closed || failed) return;
    StartRead();
  }

  // Hands the whole frames of a read to the main thread; false when the
  // connection ends here.
  bool Received(const std::error_code& ec, std::size_t n) {
    if (ec == asio::error::eof || (!ec && n == 0)) return AsyncDisconnect(3, "ReadBytes < 1"), false;
    if (ec) return AsyncDisconnect(1, ErrorText(ec)), false;
    // The heads are rewritten where the bytes were read, outside the lock, so
    // the main thread's pump never waits for a parse; under the lock the
    // whole frames are only copied over, in one piece. A frame costs in the
    // inbox what it costs on the wire.
    const std::size_t have = rx_held + n;
    const frame::Cut cut = frame::CutInPlace(rx.data(), have, big_endian);
    bool over = false;
    bool wake = false;
    if (cut.whole) {
      std::lock_guard lock(box_mutex);
      inbox.insert(inbox.end(), rx.data(), rx.data() + cut.whole);
      const std::size_t pending = pending_bytes.fetch_add(cut.whole, std::memory_order_relaxed) + cut.whole;
      over = pending > receive_limit.load(std::memory_order_relaxed);
      if (!over) wake = ClaimPumpLocked();
    }
    if (wake) PostPump();
    // A bad length or a flood ends the reading here: one notice, no re-parse.
    if (over)
      return AsyncDisconnect(1, "receive buffer over limit: the game reads slower than the server sends", true), false;
    if (cut.wrong_length) return AsyncDisconnect(1, "wrong msg length"), false;
    rx_held = have - cut.whole;
    if (rx_held && cut.whole) std::memmove(rx.data(), rx.data() + cut.whole, rx_held);
    return true;
  }

  // Takes what SendMessage left in the outbox and writes it.
  void StartWrite() {
    if (closed || failed) return;
    {
      std::lock_guard lock(out_mutex);
      sending.clear();
      sending.swap(outbox);
      if (sending.empty()) {
        writing = false;
        return;
      }
    }
    sent = 0;
    WriteSome();
  }

  void WriteSome() {
    const std::uint64_t turn = ++write_turn;
    const std::int32_t ms = send_time_out_ms;
    if (ms > 0) {
      write_timer.expires_after(std::chrono::milliseconds(ms));
      write_timer.async_wait([self = shared_from_this(), turn, ms](const std::error_code& ec) {
        if (ec || self->closed || turn != self->write_turn) return;
        self->AsyncDisconnect(1, "TimedOut:send timed out after " + std::to_string(ms) + " ms");
        std::error_code ignored;
        self->socket.cancel(ignored);
      });
    }
    socket.async_write_some(asio::buffer(sending.data() + sent, sending.size() - sent),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                              self->AsyncOnWrite(ec, n);
                            });
  }

  void AsyncOnWrite(const std::error_code& ec, std::size_t n) {
    ++write_turn;  // the timer of this turn no longer counts
    write_timer.cancel();
    if (closed || failed) return;
    if (ec) return AsyncDisconnect(1, ErrorText(ec));
    sent += n;
    out_bytes.fetch_sub(n, std::memory_order_relaxed);
    if (sent < sending.size()) return WriteSome();
    StartWrite();
  }

  void Shutdown() {
    std::error_code ignored;
    resolver.cancel();
    write_timer.cancel();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // --- any thread ---
  // Under box_mutex: true when no pump is on its way to the main thread yet;
  // the caller then posts one with PostPump once it has let go of the lock,
  // so the main thread's pump never waits while a pump is being queued.
  bool ClaimPumpLocked() { return !std::exchange(pump_posted, true); }
  void PostPump() {
    std::lock_guard lock(link->mutex);
    if (!link->queue) return;
    SocketClient* c = link->client;
    const std::uint64_t gen = generation;
    link->queue->Add(std::make_unique<SimpleAction>([c, gen] { c->Pump(gen); }));
  }

  // Records the failure for the pump, which raises it once the messages
  // received before it are out (dropped instead when drop is set).
  void QueueFailure(std::int32_t code, std::string msg, bool connectError, bool drop = false) {
    if (failed.exchange(true)) return;
    connected = false;
    bool wake;
    {
      std::lock_guard lock(box_mutex);
      has_failure = true;
      connect_error = connectError;
      fail_code = code;
      fail_msg = std::move(msg);
      if (drop) {
        drop_backlog = true;
        inbox.clear();
      }
      wake = ClaimPumpLocked();
    }
    if (wake) PostPump();
  }
  void AsyncDisconnect(std::int32_t code, std::string msg, bool drop = false) {
    if (failed) return;
    LogSystem::Info("==============tmp: AsyncDisconnect");
    QueueFailure(code, std::move(msg), false, drop);
  }
  void AsyncOnConnectError(std::int32_t code, std::string msg) {
    if (failed) return;
    LogSystem::Info("==============tmp: AsyncOnConnectError");
    QueueFailure(code, std::move(msg), true);
  }
};

SocketClient::SocketClient() : link_(std::make_shared<Link>()) { life_->object = this; }

SocketClient::~SocketClient() {
  {
    std::lock_guard lock(link_->mutex);
    link_->client = nullptr;
    link_->queue = nullptr;
  }
  if (auto c = Detach()) (void)c;
}

void SocketClient::ConnectServer(const std::string& host, std::int32_t port) {
  if (state_ != EnumNetState::NOT_CONNECT) {
    RaiseConnectError(static_cast<std::int32_t>(EnumNetErrorType::ExistUnCloseConnection), "Connect not close.");
    return;
  }
  host_ = host;
  port_ = port;
  if (!action_queue_) {
    action_queue_ = std::make_unique<ActionQueue>();
    std::lock_guard lock(link_->mutex);
    link_->client = this;
    link_->queue = action_queue_.get();
  }
  action_queue_->Start();
  ++generation_;
  if (port < 0 || port > 65535) {
    Close();
    RaiseConnectError(static_cast<std::int32_t>(EnumNetErrorType::Exception),
                      "port out of range (0 to 65535): " + std::to_string(port));
    return;
  }
  auto c = std::make_shared<Connection>(generation_, link_);
  c->big_endian = use_big_endian_;
  c->send_time_out_ms = send_time_out_ms_;
  c->receive_time_out_ms = receive_time_out_ms_;
  c->receive_limit = receive_buffer_limit_;
  c->send_limit = send_buffer_limit_;
  conn_ = c;
  state_ = EnumNetState::TRY_CONNECTING;
  asio::post(net::IoContext(), [c = std::move(c), host, port] { c->Start(host, port); });
}

void SocketClient::SendMessage(std::uint16_t msgId, std::span<const std::uint8_t> content) {
  if (!conn_ || !conn_->connected.load(std::memory_order_acquire)) return;
  if (content.size() > frame::kMaxSendContent)
    throw engine::ArgumentError("send msg content bigger than UInt16.MaxValue.");
  const std::size_t frame_len = frame::kHeadLen + frame::kMsgIdLen + content.size();
  LogSystem::Info("==============tmp: send msg len={0} len2={1}",
                  static_cast<int>(frame::kMsgIdLen + content.size()), static_cast<int>(frame_len));
  Connection& c = *conn_;
  const std::size_t queued = c.out_bytes.load(std::memory_order_relaxed);
  if (queued + frame_len > c.send_limit.load(std::memory_order_relaxed)) {
    // The peer takes less than the game sends: dropping the frame would break
    // the stream, waiting would stall the game.
    c.AsyncDisconnect(1, "send buffer over limit: the server reads slower than the game sends");
    return;
  }
  bool start = false;
  {
    std::lock_guard lock(c.out_mutex);
    const std::size_t at = c.outbox.size();
    c.outbox.resize(at + frame_len);
    frame::LenToBinary(static_cast<std::uint16_t>(frame::kMsgIdLen + content.size()), use_big_endian_,
                       c.outbox.data() + at);
    frame::LenToBinary(msgId, use_big_endian_, c.outbox.data() + at + frame::kHeadLen);
    if (!content.empty()) std::memcpy(c.outbox.data() + at + frame::kHeadLen + frame::kMsgIdLen, content.data(),
                                      content.size());
    c.out_bytes.fetch_add(frame_len, std::memory_order_relaxed);
    start = !std::exchange(c.writing, true);
  }
  if (start) asio::post(net::IoContext(), [c = conn_] { c->StartWrite(); });
}

std::shared_ptr<SocketClient::Connection> SocketClient::Detach() {
  state_ = EnumNetState::NOT_CONNECT;
  if (action_queue_) action_queue_->Stop();
  if (!conn_) return nullptr;
  std::shared_ptr<Connection> c = std::move(conn_);
  c->connected = false;
  c->closed = true;
  asio::post(net::IoContext(), [c] { c->Shutdown(); });
  return c;
}

void SocketClient::Close() {
  std::shared_ptr<Connection> c = Detach();
  if (!c || !c->reported) return;
  c->reported = false;
  LogSystem::Info("close socket!");
  std::int32_t code = static_cast<std::int32_t>(EnumNetErrorType::Disconnect);
  std::string msg;
  {
    // A failure the I/O thread found but the pump has not raised yet is the
    // real reason of this close.
    std::lock_guard lock(c->box_mutex);
    if (c->has_failure && !c->connect_error) {
      code = c->fail_code;
      msg = c->fail_msg;
    }
    c->has_failure = false;
  }
  RaiseDisconnected(code, msg);
}

bool SocketClient::isConnected() const { return conn_ && conn_->connected.load(std::memory_order_acquire); }

std::size_t SocketClient::pendingNotifications() const {
  if (!conn_) return 0;
  Connection& c = *conn_;
  std::lock_guard lock(c.box_mutex);
  std::size_t n = c.connect_ready + c.has_failure;
  auto count = [&n](const std::vector<std::uint8_t>& b, std::size_t at) {
    while (at + kFrameCost <= b.size()) {
      std::uint16_t len;
      std::memcpy(&len, b.data() + at + 2, 2);
      at += kFrameCost + len;
      ++n;
    }
  };
  if (!c.drop_backlog) count(c.delivering, c.delivering_at);
  count(c.inbox, 0);
  return n;
}

void SocketClient::set_useBigEndian(bool v) {
  use_big_endian_ = v;
  if (conn_) conn_->big_endian = v;
}

void SocketClient::set_sendTimeOut(std::int32_t ms) {
  send_time_out_ms_ = ms;
  if (conn_) conn_->send_time_out_ms = ms;
}

void SocketClient::set_receiveTimeOut(std::int32_t ms) {
  receive_time_out_ms_ = ms;
  if (conn_) conn_->receive_time_out_ms = ms;
}

void SocketClient::set_receiveBufferLimit(std::size_t bytes) {
  receive_buffer_limit_ = bytes;
  if (conn_) conn_->receive_limit = bytes;
}

void SocketClient::set_sendBufferLimit(std::size_t bytes) {
  send_buffer_limit_ = bytes;
  if (conn_) conn_->send_limit = bytes;
}

void SocketClient::Pump(std::uint64_t generation) {
  // Anything of a connection closed or replaced since is not news.
  if (!conn_ || conn_->generation != generation) return;
  const std::shared_ptr<Connection> hold = conn_;
  Connection& c = *hold;
  const engine::WeakLife alive = life_;
  auto still_mine = [&] { return !alive.expired() && conn_ == hold; };
  bool connect_now = false;
  {
    std::lock_guard lock(c.box_mutex);
    connect_now = std::exchange(c.connect_ready, false);
    if (c.drop_backlog) {
      c.delivering.clear();
      c.delivering_at = 0;
    }
    if (c.delivering_at >= c.delivering.size()) {
      c.delivering.clear();
      c.delivering_at = 0;
      c.delivering.swap(c.inbox);
    }
  }
  if (connect_now && state_ == EnumNetState::TRY_CONNECTING) {
    state_ = EnumNetState::CONNECTED;
    c.reported = true;
    onConnected.InvokeEach([](std::exception_ptr e) {
      LogSystem::Error("SocketClient onConnected handler error: {0}", DescribeError(e));
    });
    if (!still_mine()) return;
  }
  {
    // One look at the handler list and one update of the count per batch.
    decltype(onReceiveMsg)::Raiser raise(onReceiveMsg);
    const std::size_t from = c.delivering_at;
    struct Settle {
      Connection& c;
      std::size_t from;
      ~Settle() { c.pending_bytes.fetch_sub(c.delivering_at - from, std::memory_order_relaxed); }
    } settle{c, from};
    // Only this pump changes `delivering`, and a handler cannot run it again
    // (the delivery step does not nest), so its bytes stay put meanwhile.
    const std::uint8_t* const bytes = c.delivering.data();
    const std::size_t size = c.delivering.size();
    std::vector<std::uint8_t>& message = c.message;
    for (std::size_t n = max_receive_per_frame_; n > 0 && c.delivering_at < size; --n) {
      std::uint16_t id, len;
      const std::uint8_t* at = bytes + c.delivering_at;
      std::memcpy(&id, at, 2);
      std::memcpy(&len, at + 2, 2);
      CopyContent(message, at + kFrameCost, len);
      c.delivering_at += kFrameCost + len;
      raise.InvokeEach(
          [](std::exception_ptr e) {
            LogSystem::Error("SocketClient onReceiveMsg handler error: {0}", DescribeError(e));
          },
          id, message);
      if (!still_mine()) return;
    }
  }
  bool fail = false;
  bool more = false;
  {
    std::lock_guard lock(c.box_mutex);
    if (c.delivering_at < c.delivering.size() || !c.inbox.empty()) {
      // More than one frame's share: the rest goes in the next frames (the
      // pump stays claimed, so the I/O thread posts no second one).
      more = true;
    } else if (c.has_failure) {
      fail = true;
      c.has_failure = false;
    } else {
      c.pump_posted = false;
    }
  }
  if (more) c.PostPump();
  if (!fail) return;
  const bool connectError = c.connect_error;
  const std::int32_t code = c.fail_code;
  const std::string msg = c.fail_msg;
  c.reported = false;
  Detach();
  if (connectError) RaiseConnectError(code, msg);
  else RaiseDisconnected(code, msg);
}

void SocketClient::RaiseConnectError(std::int32_t code, const std::string& msg) {
  onConnectError.InvokeEach(
      [](std::exception_ptr e) {
        LogSystem::Error("SocketClient onConnectError handler error: {0}", DescribeError(e));
      },
      code, msg);
}

void SocketClient::RaiseDisconnected(std::int32_t code, const std::string& msg) {
  onDisconnected.InvokeEach(
      [](std::exception_ptr e) {
        LogSystem::Error("SocketClient onDisconnected handler error: {0}", DescribeError(e));
      },
      code, msg);
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(socket_client) {
  using ostrel::SocketClient;
  ostrel::lua::Enum<ostrel::EnumNetState>("ostrel", "EnumNetState");
  ostrel::lua::Enum<ostrel::EnumNetErrorType>("ostrel", "EnumNetErrorType");
  ostrel::lua::Class<SocketClient>("ostrel", "SocketClient")
      .Constructor<>()
      .Method("ConnectServer", &SocketClient::ConnectServer)
      .Method("SendMessage",
              [](SocketClient& c, std::uint16_t msgId, std::string_view content) { c.SendMessage(msgId, content); })
      .Method("Close", &SocketClient::Close)
      .Property("useBigEndian", &SocketClient::useBigEndian, &SocketClient::set_useBigEndian)
      .Property("state", &SocketClient::state)
      .Property("isConnected", &SocketClient::isConnected)
      .Property("host", &SocketClient::host)
      .Property("port", &SocketClient::port)
      .Property("sendTimeOut", &SocketClient::sendTimeOut, &SocketClient::set_sendTimeOut)
      .Property("receiveTimeOut", &SocketClient::receiveTimeOut, &SocketClient::set_receiveTimeOut)
      .Property("receiveBufferLimit", &SocketClient::receiveBufferLimit, &SocketClient::set_receiveBufferLimit)
      .Property("sendBufferLimit", &SocketClient::sendBufferLimit, &SocketClient::set_sendBufferLimit)
      .Property("maxReceivePerFrame", &SocketClient::maxReceivePerFrame, &SocketClient::set_maxReceivePerFrame)
      .Event("onConnected", &SocketClient::onConnected)
      .Event("onDisconnected", &SocketClient::onDisconnected)
      .Event("onConnectError", &SocketClient::onConnectError)
      .Event("onReceiveMsg", &SocketClient::onReceiveMsg);
}
