#pragma once
// The game server connection: one TCP connection carrying length-framed
// messages (see frame_codec.h). Socket work runs on the networking I/O
// thread; every notification reaches the owner on the main thread through
// the client's ActionQueue, drained by the tick manager. No heartbeat and no
// automatic reconnection: the owner reacts to the notifications and connects
// again itself. Main thread only, except where noted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/base/delegate.h"
#include "engine/base/life.h"
#include "host/net/action_queue.h"

namespace ostrel {

enum class EnumNetState : std::int32_t {
  NOT_CONNECT = 1,
  TRY_CONNECTING = 2,
  CONNECTED = 3,
  CONNECT_FAILED = 4,
  DISCONNECT = 5,
};

// The code of onDisconnected and onConnectError.
enum class EnumNetErrorType : std::int32_t {
  Disconnect = 0,              // orderly close by this side
  Exception = 1,               // a socket or protocol error; the message says which
  ExistUnCloseConnection = 2,  // connect asked for while a connection is open or pending
  ReceiveError = 3,            // the server closed the connection
};

BOOST_DESCRIBE_ENUM(EnumNetState, NOT_CONNECT, TRY_CONNECTING, CONNECTED, CONNECT_FAILED, DISCONNECT)
BOOST_DESCRIBE_ENUM(EnumNetErrorType, Disconnect, Exception, ExistUnCloseConnection, ReceiveError)

class SocketClient {
 public:
  static constexpr std::int32_t MAX_READ = 8192;
  // Received frames waiting for the main thread, counted as their content
  // plus kFrameCost bytes each (so empty frames count too), beyond which a
  // peer sending faster than the game reads is disconnected.
  static constexpr std::size_t kDefaultReceiveBufferLimit = 16u << 20;
  static constexpr std::size_t kFrameCost = 4;
  // Frames written but not yet taken by the peer, beyond which a peer
  // reading slower than the game sends is disconnected.
  static constexpr std::size_t kDefaultSendBufferLimit = 4u << 20;
  // Messages delivered per frame at most; the rest wait for the next frames,
  // so a burst cannot stall the frame loop.
  static constexpr std::size_t kDefaultMaxReceivePerFrame = 512;

  SocketClient();
  // Lets go of the connection without notifications; nothing queued runs.
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // Starts resolving and connecting; the outcome arrives as onConnected or
  // onConnectError in a later tick. While a connection is open or pending,
  // raises onConnectError(2, "Connect not close.") at once and changes nothing.
  void ConnectServer(const std::string& host, std::int32_t port);
  // Frames one message into the outgoing buffer; the I/O thread writes it.
  // Never blocks. Dropped silently when not connected; content over 65532
  // bytes raises ArgumentError. A full outgoing buffer (sendBufferLimit), a
  // failed write or a write that makes no progress for sendTimeOut closes
  // the connection with onDisconnected(1, reason) in a later tick.
  void SendMessage(std::uint16_t msgId, std::span<const std::uint8_t> content);
  void SendMessage(std::uint16_t msgId, std::string_view content) {
    SendMessage(msgId, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                     content.size()));
  }
  // Closes the connection; nothing of it is delivered after this returns.
  // When onConnected had been raised and no disconnect yet, raises
  // onDisconnected once: with the reason of a failure already detected but
  // not yet delivered, else (0, "").
  void Close();

  bool useBigEndian() const { return use_big_endian_; }
  void set_useBigEndian(bool v);
  EnumNetState state() const { return state_; }
  // A connection exists and its socket reports itself connected.
  bool isConnected() const;
  const std::string& host() const { return host_; }
  std::int32_t port() const { return port_; }
  // Milliseconds a write may make no progress; 0 or less waits without
  // limit. Applies to a live connection too.
  std::int32_t sendTimeOut() const { return send_time_out_ms_; }
  void set_sendTimeOut(std::int32_t ms);
  // Set on the socket; the asynchronous reads do not depend on it.
  std::int32_t receiveTimeOut() const { return receive_time_out_ms_; }
  void set_receiveTimeOut(std::int32_t ms);
  std::size_t receiveBufferLimit() const { return receive_buffer_limit_; }
  void set_receiveBufferLimit(std::size_t bytes);
  std::size_t sendBufferLimit() const { return send_buffer_limit_; }
  void set_sendBufferLimit(std::size_t bytes);
  std::size_t maxReceivePerFrame() const { return max_receive_per_frame_; }
  // At least 1.
  void set_maxReceivePerFrame(std::size_t n) { max_receive_per_frame_ = n < 1 ? 1 : n; }

  engine::Event<> onConnected;
  engine::Event<std::int32_t, const std::string&> onDisconnected;
  engine::Event<std::int32_t, const std::string&> onConnectError;
  engine::Event<std::uint16_t, const std::vector<std::uint8_t>&> onReceiveMsg;

  // Messages received and not yet delivered, plus a connect or failure
  // notice waiting (for diagnostics and tests).
  std::size_t pendingNotifications() const;

  engine::WeakLife Life() const { return life_; }

  struct Connection;
  struct Link;

 private:
  // The main-thread end of a connection: raises what the I/O thread handed
  // over (connect, a bounded batch of messages, then the failure once the
  // messages before it are out). Drops what belongs to another connection.
  void Pump(std::uint64_t generation);
  // Lets go of the connection without notices; answers it.
  std::shared_ptr<Connection> Detach();

  void RaiseConnectError(std::int32_t code, const std::string& msg);
  void RaiseDisconnected(std::int32_t code, const std::string& msg);

  engine::LifeToken life_ = std::make_shared<engine::LifeBlock>();
  std::shared_ptr<Link> link_;
  std::shared_ptr<Connection> conn_;
  std::unique_ptr<ActionQueue> action_queue_;
  // Counts connections; every handler and queued action carries the value of
  // its own, so nothing of an old connection reaches a new one.
  std::uint64_t generation_ = 0;
  bool use_big_endian_ = true;
  EnumNetState state_ = EnumNetState::NOT_CONNECT;
  std::string host_;
  std::int32_t port_ = 0;
  std::int32_t send_time_out_ms_ = 10000;
  std::int32_t receive_time_out_ms_ = 10000;
  std::size_t receive_buffer_limit_ = kDefaultReceiveBufferLimit;
  std::size_t send_buffer_limit_ = kDefaultSendBufferLimit;
  std::size_t max_receive_per_frame_ = kDefaultMaxReceivePerFrame;
};

}  // namespace ostrel
