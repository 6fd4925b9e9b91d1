#include "host/net/socket_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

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

void SetTimeOutOption(int fd, int option, std::int32_t ms) {
  timeval tv{};
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Writes all of `data` to a connected socket without SIGPIPE, waiting for
// room at most `timeout_ms` in all (none when 0 or less). Returns an empty
// text on success, else the error; `written` tells how far it got.
std::string SendAll(int fd, const std::uint8_t* data, std::size_t n, std::int32_t timeout_ms, std::size_t& written) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  written = 0;
  while (written < n) {
    const ssize_t r = ::send(fd, data + written, n - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      written += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return ErrorText(std::error_code(errno, asio::error::get_system_category()));
    int wait_ms = -1;
    if (timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return "TimedOut:send timed out after " + std::to_string(timeout_ms) + " ms";
      wait_ms = static_cast<int>(left);
    }
    pollfd p{fd, POLLOUT, 0};
    const int pr = ::poll(&p, 1, wait_ms);
    if (pr < 0 && errno != EINTR) return ErrorText(std::error_code(errno, asio::error::get_system_category()));
  }
  return {};
}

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
struct SocketClient::Connection : std::enable_shared_from_this<Connection> {
  Connection(std::uint64_t gen, std::shared_ptr<Link> l)
      : socket(net::IoContext()), resolver(net::IoContext()), generation(gen), link(std::move(l)) {}

  asio::ip::tcp::socket socket;      // I/O thread, except the writes on fd
  asio::ip::tcp::resolver resolver;  // I/O thread
  const std::uint64_t generation;
  const std::shared_ptr<Link> link;
  std::array<std::uint8_t, MAX_READ> byte_buffer{};  // I/O thread
  FrameReader reader;                                // I/O thread

  std::atomic<bool> big_endian{true};
  std::atomic<std::int32_t> send_time_out_ms{0};
  std::atomic<std::int32_t> receive_time_out_ms{0};
  std::atomic<std::size_t> receive_limit{kDefaultReceiveBufferLimit};
  // Content bytes queued for the main thread and not yet delivered.
  std::atomic<std::size_t> pending_bytes{0};
  // The socket reports itself connected: set when the connect completes,
  // cleared by a socket error or the owner's close (not by the peer's close).
  std::atomic<bool> connected{false};
  // The owner let go; completions after this do nothing.
  std::atomic<bool> closed{false};
  // A failure was reported; the connection reports one failure only.
  std::atomic<bool> failed{false};
  // The connected socket's descriptor, stable from `connected` until the
  // posted shutdown (which runs only after the owner let go).
  std::atomic<int> fd{-1};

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
    fd.store(native, std::memory_order_release);
    connected.store(true, std::memory_order_release);
    const std::uint64_t gen = generation;
    Queue([gen](SocketClient* c) { return std::make_unique<SimpleAction>([c, gen] { c->OnConnect(gen); }); });
    StartRead();
  }

  void StartRead() {
    socket.async_read_some(asio::buffer(byte_buffer),
                           [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                             self->AsyncOnRead(ec, n);
                           });
  }

  void AsyncOnRead(const std::error_code& ec, std::size_t n) {
    if (closed) return;
    if (ec == asio::error::eof || (!ec && n == 0)) return AsyncDisconnect(3, "ReadBytes < 1");
    if (ec) {
      connected = false;
      return AsyncDisconnect(1, ErrorText(ec));
    }
    const std::uint64_t gen = generation;
    const FrameReader::Result r =
        reader.Feed(byte_buffer.data(), n, big_endian, [&](std::uint16_t id, std::vector<std::uint8_t>&& content) {
          pending_bytes.fetch_add(content.size(), std::memory_order_relaxed);
          Queue([&](SocketClient* c) {
            return std::make_unique<RecvMessageAction>(
                [c, gen](std::uint16_t msgId, const std::vector<std::uint8_t>& bytes) {
                  c->OnRecvMessage(gen, msgId, bytes);
                },
                id, std::move(content));
          });
        });
    // A bad length or a flood ends the reading here: one notice, no re-parse.
    if (r == FrameReader::Result::WrongLength) return AsyncDisconnect(1, "wrong msg length");
    if (pending_bytes.load(std::memory_order_relaxed) > receive_limit.load(std::memory_order_relaxed))
      return AsyncDisconnect(1, "receive buffer over limit: the game reads slower than the server sends");
    StartRead();
  }

  void Shutdown() {
    std::error_code ignored;
    resolver.cancel();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // --- any thread ---
  template <class Make>
  void Queue(Make&& make) {
    std::lock_guard lock(link->mutex);
    if (link->queue) link->queue->Add(make(link->client));
  }

  // The close of this connection first, then the reason. One action does
  // both, so a tick that runs the close (and stops the queue) between two
  // additions cannot drop the reason.
  void QueueFailure(std::int32_t code, std::string msg, bool connectError) {
    if (failed.exchange(true)) return;
    const std::uint64_t gen = generation;
    Queue([&](SocketClient* c) {
      auto fail = [c, gen, connectError](std::int32_t code, const std::string& msg) {
        c->OnFailure(gen, code, msg, connectError);
      };
      return std::make_unique<ConnectErrorAction>(std::move(fail), code, std::move(msg));
    });
  }
  void AsyncDisconnect(std::int32_t code, std::string msg) {
    LogSystem::Info("==============tmp: AsyncDisconnect");
    QueueFailure(code, std::move(msg), false);
  }
  void AsyncOnConnectError(std::int32_t code, std::string msg) {
    LogSystem::Info("==============tmp: AsyncOnConnectError");
    QueueFailure(code, std::move(msg), true);
  }
};

SocketClient::SocketClient() : link_(std::make_shared<Link>()) {
  life_->object = this;
  write_stream_.reserve(frame::kHeadLen + frame::kMsgIdLen + 256);
}

SocketClient::~SocketClient() {
  {
    std::lock_guard lock(link_->mutex);
    link_->client = nullptr;
    link_->queue = nullptr;
  }
  if (conn_) {
    conn_->closed = true;
    conn_->connected = false;
    asio::post(net::IoContext(), [c = std::move(conn_)] { c->Shutdown(); });
  }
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
  conn_ = c;
  state_ = EnumNetState::TRY_CONNECTING;
  asio::post(net::IoContext(), [c = std::move(c), host, port] { c->Start(host, port); });
}

void SocketClient::SendMessage(std::uint16_t msgId, std::span<const std::uint8_t> content) {
  if (!conn_ || !conn_->connected.load(std::memory_order_acquire)) return;
  if (content.size() > frame::kMaxSendContent)
    throw engine::ArgumentError("send msg content bigger than UInt16.MaxValue.");
  frame::Encode(msgId, content, use_big_endian_, write_stream_);
  LogSystem::Info("==============tmp: send msg len={0} len2={1}",
                  static_cast<int>(frame::kMsgIdLen + content.size()), static_cast<int>(write_stream_.size()));
  std::size_t written = 0;
  std::string error = SendAll(conn_->fd.load(std::memory_order_acquire), write_stream_.data(), write_stream_.size(),
                              send_time_out_ms_, written);
  if (error.empty()) return;
  // The stream may hold part of this frame now: nothing more may follow it.
  conn_->connected = false;
  conn_->QueueFailure(static_cast<std::int32_t>(EnumNetErrorType::Exception), error, false);
  throw engine::IOError(error);
}

void SocketClient::Close() {
  state_ = EnumNetState::NOT_CONNECT;
  if (action_queue_) action_queue_->Stop();
  if (!conn_) return;
  std::shared_ptr<Connection> c = std::move(conn_);
  const bool was_connected = c->connected.exchange(false);
  c->closed = true;
  if (was_connected) LogSystem::Info("close socket!");
  asio::post(net::IoContext(), [c] { c->Shutdown(); });
  if (was_connected) RaiseDisconnected(static_cast<std::int32_t>(EnumNetErrorType::Disconnect), "");
}

bool SocketClient::isConnected() const { return conn_ && conn_->connected.load(std::memory_order_acquire); }

void SocketClient::set_useBigEndian(bool v) {
  use_big_endian_ = v;
  if (conn_) conn_->big_endian = v;
}

void SocketClient::set_sendTimeOut(std::int32_t ms) {
  send_time_out_ms_ = ms;
  if (!conn_) return;
  conn_->send_time_out_ms = ms;
  if (conn_->connected) SetTimeOutOption(conn_->fd, SO_SNDTIMEO, ms);
}

void SocketClient::set_receiveTimeOut(std::int32_t ms) {
  receive_time_out_ms_ = ms;
  if (!conn_) return;
  conn_->receive_time_out_ms = ms;
  if (conn_->connected) SetTimeOutOption(conn_->fd, SO_RCVTIMEO, ms);
}

void SocketClient::set_receiveBufferLimit(std::size_t bytes) {
  receive_buffer_limit_ = bytes;
  if (conn_) conn_->receive_limit = bytes;
}

void SocketClient::OnConnect(std::uint64_t generation) {
  // A connect that completed after the owner closed or reconnected is not news.
  if (generation != generation_ || !conn_ || state_ != EnumNetState::TRY_CONNECTING) return;
  state_ = EnumNetState::CONNECTED;
  onConnected.InvokeEach([](std::exception_ptr e) {
    LogSystem::Error("SocketClient onConnected handler error: {0}", DescribeError(e));
  });
}

void SocketClient::OnFailure(std::uint64_t generation, std::int32_t code, const std::string& msg,
                             bool connectError) {
  // A failure queued before the owner's own Close is not news either.
  if (generation != generation_ || !conn_) return;
  const engine::WeakLife alive = life_;
  Close();
  // A handler of the close may have dropped the client or connected again.
  if (alive.expired() || generation != generation_) return;
  if (connectError) RaiseConnectError(code, msg);
  else RaiseDisconnected(code, msg);
}

void SocketClient::OnRecvMessage(std::uint64_t generation, std::uint16_t msgId,
                                 const std::vector<std::uint8_t>& content) {
  if (generation != generation_) return;
  if (conn_) conn_->pending_bytes.fetch_sub(content.size(), std::memory_order_relaxed);
  onReceiveMsg.InvokeEach(
      [](std::exception_ptr e) { LogSystem::Error("SocketClient onReceiveMsg handler error: {0}", DescribeError(e)); },
      msgId, content);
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
      .Event("onConnected", &SocketClient::onConnected)
      .Event("onDisconnected", &SocketClient::onDisconnected)
      .Event("onConnectError", &SocketClient::onConnectError)
      .Event("onReceiveMsg", &SocketClient::onReceiveMsg);
}
