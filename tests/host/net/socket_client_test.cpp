/*
 * Tests the frame codec on byte arrays, then the socket client over loopback connections to a
 * scripted server. The codec tests feed prepared streams cut at chosen points and compare the
 * frames that come out. In the client tests, network work goes on beside the test thread and its
 * notifications wait in a queue until Frame ticks the tick manager; a Recorder then writes down
 * what the handlers hear. TickUntil therefore drives delivery, while WaitUntil lets the queue
 * fill. Where a test adds handlers or sets limits or byte order, it does so before ConnectServer.
 */
#include "host/net/socket_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/errors.h"
#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/testing/log_capture.h"
#include "host/core/tick_manager.h"
#include "host/net/frame_codec.h"
#include "tests/engine/web/test_http_server.h"
#include "tests/host/net/test_game_server.h"

namespace ostrel {
namespace {

using testing::Bytes;
using testing::GameFrame;
using testing::GamePeer;
using testing::Pattern;
using testing::TestGameServer;

// The result grows in a fresh buffer, so the destination may also be one of the parts, as in
// stream = Cat({stream, next}).
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What the owner saw, in order.
struct Recorder {
  // Connects, closes and errors carry their code and text in one string, so a test can compare a
  // whole history, order included, with a single EXPECT_EQ.
  std::vector<std::string> events;
  std::vector<std::pair<std::uint16_t, Bytes>> messages;

  // The handlers capture this recorder by address, so it must stay in place and alive while the
  // client can still raise events. Handlers that a test adds after Attach run after these, so they
  // find the current event already recorded.
  void Attach(SocketClient& c) {
    c.onConnected.Add([this] { events.push_back("connected"); });
    c.onDisconnected.Add([this](std::int32_t code, const std::string& m) {
      events.push_back("disconnected " + std::to_string(code) + " " + m);
    });
    c.onConnectError.Add([this](std::int32_t code, const std::string& m) {
      events.push_back("connect_error " + std::to_string(code) + " " + m);
    });
    c.onReceiveMsg.Add([this](std::uint16_t id, const Bytes& b) {
      messages.emplace_back(id, b);
      events.push_back("msg " + std::to_string(id));
    });
  }
  // Matches at position 0, so "connected" does not count "disconnected ..." entries. A bare
  // "disconnected" counts closes with every code, while "disconnected 3" narrows them to one code.
  // Being a prefix match, "msg 1" would also count "msg 10".
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};

class SocketClientTest : public testing::CleanState {
 protected:
  // The base resets shared state first, then the log capture starts, and the Application comes
  // last. TearDown goes the other way and drops the Application before the base cleans up.
  void SetUp() override {
    testing::CleanState::SetUp();
    log = testing::CaptureLog();
    app = std::make_unique<engine::Application>();
  }
  void TearDown() override {
    app.reset();
    testing::CleanState::TearDown();
  }
  // A frame as the game runs it: the entry component ticks the tick
  // manager, which drains the clients' queues.
  void Frame() {
    // The step is a simulated 1/60 s, not a measured one, so a loop of frames may run much faster
    // or slower than real time.
    app->Step(1.0f / 60.0f);
    TickManager::instance().Tick();
  }
  // Frames until done holds (false after 10 s).
  bool TickUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Waits without ticking, so notifications pile up in the queue.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Compares with the count from before the call, so it also works for a client that has connected
  // or failed earlier. A failed connect is not noticed as such: the wait runs to its deadline and
  // returns false.
  bool Connect(SocketClient& c, Recorder& r, const std::string& host, int port) {
    const int before = r.Count("connected");
    c.ConnectServer(host, port);
    return TickUntil([&] { return r.Count("connected") > before; });
  }
  std::unique_ptr<engine::Application> app;
  std::shared_ptr<testing::CapturingLogger> log;
};

// --- framing ---

using Frames = std::vector<std::pair<std::uint16_t, Bytes>>;

// Content, none and a longer content; the highest id.
Frames SampleFrames() { return {{0x0102, Pattern(5)}, {7, {}}, {0xFFFF, Pattern(300)}}; }

// Writes the frames back to back in one byte order, with nothing between them, so a reader can
// find the boundaries by the length fields alone.
Bytes Stream(const Frames& frames, bool big) {
  Bytes stream;
  for (const auto& [id, c] : frames) stream = Cat({stream, GameFrame(id, c, big)});
  return stream;
}

// With the sample frames the stream is 9 + 4 + 304 = 317 bytes: each frame has 2 length bytes, 2
// id bytes and its content. That gives 318 two-read cuts and one byte-by-byte run for each byte
// order.
TEST(FrameCodecTest, FramesCutAtEverySplitPointArriveWholeAndInOrder) {
  for (bool big : {true, false}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const auto frames = SampleFrames();
    const Bytes stream = Stream(frames, big);
    // Two reads cut at every point (inside the length fields too), and one byte per read.
    std::vector<std::vector<std::size_t>> cuts;
    // Both ends are included on purpose: cut 0 makes the first read empty and cut stream.size()
    // makes the last one empty. A read of no bytes must return Ok and change nothing.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) cuts.push_back({cut});
    std::vector<std::size_t> each;
    // Starts at 1 and stops before the last byte, because the feed of stream.size() after the loop
    // delivers that one.
    for (std::size_t i = 1; i < stream.size(); ++i) each.push_back(i);
    cuts.push_back(each);
    for (const auto& points : cuts) {
      FrameReader reader;
      Frames got;
      std::size_t from = 0;
      // Feeds the bytes from the previous point up to the new one. The ASSERT inside leaves just
      // this lambda, not the test, so after a bad result the comparison of got with frames below
      // is what ends the test.
      auto feed = [&](std::size_t to) {
        auto r = reader.Feed(stream.data() + from, to - from, big,
                             [&](std::uint16_t id, std::span<const std::uint8_t> c) {
                               // The reader hands out a span, so the content is copied into got at
                               // once instead of keeping a view of a buffer that the next read may
                               // change.
                               got.emplace_back(id, Bytes(c.begin(), c.end()));
                             });
        ASSERT_EQ(r, FrameReader::Result::Ok);
        from = to;
      };
      for (std::size_t p : points) feed(p);
      feed(stream.size());
      ASSERT_EQ(got, frames) << "cut at " << points.front();
      // Nothing may be left over after the last frame: a leftover byte would be taken as the start
      // of the next length field and shift everything after it.
      EXPECT_EQ(reader.buffered(), 0u);
    }
  }
}

// The length field counts the 2 id bytes as well as the content, so 0 and 1 cannot describe a
// frame.
TEST(FrameCodecTest, LengthBelowTwoStopsAfterTheFramesBeforeIt) {
  for (std::uint8_t len : {0, 1}) {
    FrameReader reader;
    int delivered = 0;
    // A good frame stands on each side of the bad length. Just the first may be delivered: after a
    // wrong length there is no way to tell where the next frame begins, so the reader must not go
    // on to the frame with id 4.
    const Bytes stream = Cat({GameFrame(3, Pattern(4)), Bytes{0, len, 0, 9}, GameFrame(4, Pattern(4))});
    auto r = reader.Feed(stream.data(), stream.size(), true, [&](std::uint16_t, std::span<const std::uint8_t>) { ++delivered; });
    EXPECT_EQ(r, FrameReader::Result::WrongLength);
    EXPECT_EQ(delivered, 1);
  }
}

// The socket client's cutting: whole frames are rewritten where they lie
// (id, then content length, in this machine's order), the rest is held and
// read again with the next bytes; a bad length is found once its field is in.
TEST(FrameCodecTest, CutInPlaceKeepsWholeFramesAndHoldsTheRest) {
  for (bool big : {true, false}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const auto frames = SampleFrames();
    const Bytes stream = Stream(frames, big);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      Bytes held;
      Frames got;
      auto feed = [&](std::size_t from, std::size_t to) {
        // Models the client's receive buffer: new bytes go behind whatever the previous cut left,
        // and the whole buffer is then cut again.
        held.insert(held.end(), stream.begin() + from, stream.begin() + to);
        // Rewrites the headers of whole frames in place and returns how many bytes they cover. A
        // content of 3 with id 0x0102 arrives big-endian as 00 05 01 02 and on a little-endian
        // machine becomes 02 01 03 00. The frame keeps its size, as both headers take 4 bytes.
        const frame::Cut c = frame::CutInPlace(held.data(), held.size(), big);
        ASSERT_FALSE(c.wrong_length);
        // Walks the rewritten frames. Here len is the content alone, without the id, so the next
        // frame starts 4 + len further on. The memcpy reads avoid unaligned access, since a frame
        // may start at an odd offset.
        for (std::size_t at = 0; at < c.whole;) {
          std::uint16_t id, len;
          std::memcpy(&id, held.data() + at, 2);
          std::memcpy(&len, held.data() + at + 2, 2);
          got.emplace_back(id, Bytes(held.begin() + at + 4, held.begin() + at + 4 + len));
          at += 4u + len;
        }
        // Drops the whole frames and keeps the tail. The tail must still be in wire order, because
        // the next call reads its header again from the start; a header converted too early would
        // be converted twice.
        held.erase(held.begin(), held.begin() + c.whole);
      };
      feed(0, cut);
      feed(cut, stream.size());
      ASSERT_EQ(got, frames) << "cut at " << cut;
      EXPECT_TRUE(held.empty());
    }
  }
  for (std::uint8_t len : {0, 1}) {
    // The buffer ends right after the bad length field, with no id behind it, so the error must be
    // found from those 2 bytes without waiting for a full header.
    Bytes stream = Cat({GameFrame(3, Pattern(4)), Bytes{0, len}});
    const frame::Cut c = frame::CutInPlace(stream.data(), stream.size(), true);
    EXPECT_TRUE(c.wrong_length);
    // The good frame takes 2 + 2 + 4 = 8 bytes. A caller can therefore still deliver everything up
    // to whole before it acts on wrong_length.
    EXPECT_EQ(c.whole, 8u) << "the frame before it still counts";
  }
}

TEST(FrameCodecTest, EncodesLengthAndIdInTheConfiguredOrder) {
  const Bytes content = {'a', 'b', 'c'};
  Bytes out;
  frame::Encode(0x0102, content, true, out);
  // The length is 5: 2 bytes of id plus 3 of content, without the length field itself.
  EXPECT_EQ(out, (Bytes{0x00, 0x05, 0x01, 0x02, 'a', 'b', 'c'}));
  // Reuses the filled buffer. The expected result is again 7 bytes, so Encode replaces what out
  // held instead of appending to it.
  frame::Encode(0x0102, content, false, out);
  EXPECT_EQ(out, (Bytes{0x05, 0x00, 0x02, 0x01, 'a', 'b', 'c'}));
}

// --- against the test server ---

TEST_F(SocketClientTest, EchoCarriesEveryContentSizeInBothByteOrders) {
  // Client and server script must use the same order. With different ones the length itself would
  // be misread, for example 00 05 as 0x0500 = 1280.
  for (bool big : {true, false}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    TestGameServer server([big](GamePeer& p) { p.Echo(big); });
    SocketClient client;
    Recorder r;
    r.Attach(client);
    client.set_useBigEndian(big);
    // ConnectServer returns while the attempt is still running, so the state checked next is
    // TRY_CONNECTING even if the server answers very quickly.
    client.ConnectServer("127.0.0.1", server.port());
    // Nothing reaches the owner before a frame.
    EXPECT_EQ(client.state(), EnumNetState::TRY_CONNECTING);
    EXPECT_TRUE(r.events.empty());
    ASSERT_TRUE(TickUntil([&] { return r.Count("connected") == 1; }));
    EXPECT_EQ(client.state(), EnumNetState::CONNECTED);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.host(), "127.0.0.1");
    EXPECT_EQ(client.port(), server.port());

    // Covers the empty content, both sides of 8192 and the largest content that is accepted. The
    // ids start at 0xFF00, so swapped id bytes would show, and each message gets its own pattern
    // number, so contents cannot be mixed up unnoticed.
    const std::vector<std::size_t> sizes = {0, 1, 2, 8191, 8192, 8193, 65532};
    for (std::size_t i = 0; i < sizes.size(); ++i)
      client.SendMessage(static_cast<std::uint16_t>(0xFF00 + i), Pattern(sizes[i], static_cast<unsigned>(i)));
    ASSERT_TRUE(TickUntil([&] { return r.messages.size() == sizes.size(); }));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(r.messages[i].first, 0xFF00 + i);
      EXPECT_EQ(r.messages[i].second, Pattern(sizes[i], static_cast<unsigned>(i)));
    }
    // The line for the 2-byte message: len is the content and len2 adds the 2 id bytes.
    EXPECT_GE(log->Count("==============tmp: send msg len=2 len2=4"), 1);

    // One byte more than the largest content is refused, never cut.
    try {
      // 65532 is the largest content, as the loop above has shown. The error comes out of the call
      // itself, and the connection stays usable, so the Close below still finds it open.
      client.SendMessage(1, Pattern(65533));
      ADD_FAILURE() << "no error";
    } catch (const engine::ArgumentError& e) {
      EXPECT_STREQ(e.what(), "send msg content bigger than UInt16.MaxValue.");
    }

    client.Close();
    // Close tells the owner before it returns, with no frame in between. The code is 0 and the
    // message is empty, which is why the recorded text ends in a space.
    EXPECT_EQ(r.events.back(), "disconnected 0 ");
    EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);
    EXPECT_FALSE(client.isConnected());
    EXPECT_GE(log->Count("close socket!"), 1);
    client.SendMessage(1, Pattern(3));  // closed: dropped without notice
    EXPECT_TRUE(TickUntil([&] { return client.pendingNotifications() == 0; }));
  }
}

// The echo test would pass even if both sides made the same mistake, so this one compares the raw
// bytes that the server reads with fixed ones.
TEST_F(SocketClientTest, WireBytesFollowTheConfiguredOrder) {
  const std::vector<std::pair<bool, Bytes>> cases = {
      {true, {0x00, 0x05, 0x01, 0x02, 'x', 'y', 'z'}},
      {false, {0x05, 0x00, 0x02, 0x01, 'x', 'y', 'z'}},
  };
  for (const auto& [big, wire] : cases) {
    // Declared before the server, whose script holds a reference to it, so it is destroyed after
    // the server. Each round needs a new one, because a promise can be set once and gives out its
    // future once.
    std::promise<Bytes> seen;
    TestGameServer server([&seen](GamePeer& p) {
      // The size is that of the expected frame: 2 + 2 + 3 bytes.
      Bytes raw(7);
      if (!p.ReadExact(raw.data(), raw.size())) return;
      seen.set_value(raw);
      p.Write(raw);  // the same bytes back: a frame in the same order
      p.WaitForClose();
    });
    SocketClient client;
    Recorder r;
    r.Attach(client);
    client.set_useBigEndian(big);
    ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
    client.SendMessage(0x0102, std::string_view("xyz"));
    ASSERT_TRUE(TickUntil([&] { return r.messages.size() == 1; }));
    // get would block without a time limit if the script had not set the value. It cannot at this
    // point: the script sets the promise before it writes the bytes back, and the reply has just
    // been received.
    EXPECT_EQ(seen.get_future().get(), wire);
    EXPECT_EQ(r.messages[0], (std::pair<std::uint16_t, Bytes>{0x0102, {'x', 'y', 'z'}}));
  }
}

TEST_F(SocketClientTest, SplitBatchedAndSlowFramesArriveOnceEachInOrder) {
  // Outlives the server declared after it, whose script reads these frames by reference.
  const std::vector<std::pair<std::uint16_t, Bytes>> frames = {
      {1, Pattern(10, 1)}, {2, Pattern(0, 2)}, {3, Pattern(3, 3)}, {4, Pattern(100, 4)},
      {5, Pattern(60000, 5)}, {6, Pattern(2, 6)}};
  TestGameServer server([&frames](GamePeer& p) {
    // One byte per segment, so the length field itself is split.
    if (!p.WriteInPieces(GameFrame(frames[0].first, frames[0].second), 1, 3)) return;
    // Three frames in one segment.
    if (!p.Write(Cat({GameFrame(frames[1].first, frames[1].second), GameFrame(frames[2].first, frames[2].second),
                      GameFrame(frames[3].first, frames[3].second)})))
      return;
    // A frame spanning several reads.
    if (!p.WriteInPieces(GameFrame(frames[4].first, frames[4].second), 7000, 2)) return;
    // A slow answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    p.Write(GameFrame(frames[5].first, frames[5].second));
    // Returning from the script ends the connection, so it waits for the client to close first and
    // no disconnect gets mixed into the test.
    p.WaitForClose();
  });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
  // The wait accepts more messages than expected, so that a frame delivered twice ends in the
  // comparison below instead of in a timeout.
  ASSERT_TRUE(TickUntil([&] { return r.messages.size() >= frames.size(); }));
  EXPECT_EQ(r.messages, frames);
}

TEST_F(SocketClientTest, ServerCloseIsReportedOnceAfterTheMessagesBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(GamePeer&)> script;
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      {"after a frame", [](GamePeer& p) { p.Write(GameFrame(9, Pattern(20))); }, 1},
      {"mid-frame",
       [](GamePeer& p) {
         Bytes part = GameFrame(9, Pattern(20));
         // The full frame would be 24 bytes. Eleven leave the header and 7 of the 20 content
         // bytes, so the length is known but the frame never completes, and no message may come
         // from it.
         part.resize(11);
         p.Write(part);
       },
       0},
      {"at once", [](GamePeer&) {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestGameServer server(c.script);
    SocketClient client;
    Recorder r;
    r.Attach(client);
    ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
    // Code 3 is how the client reports that the server ended the connection, in contrast to 0 for
    // the owner's own Close and 1 for an error on the way.
    ASSERT_TRUE(TickUntil([&] { return r.Count("disconnected 3") == 1; })) << ::testing::PrintToString(r.events);
    EXPECT_EQ(r.messages.size(), c.messages);
    // One notice, with the real reason, after the messages.
    EXPECT_EQ(r.Count("disconnected"), 1);
    EXPECT_EQ(r.events.back(), "disconnected 3 ReadBytes < 1");
    EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(TickUntil([&] { return client.pendingNotifications() == 0; }));
    client.Close();  // already closed: no second notice
    EXPECT_EQ(r.Count("disconnected"), 1);
  }
}

// The bad length is followed by a valid frame and a long flood. The client must stop at the
// length, neither delivering message 2 nor reporting the same error again for each further read.
TEST_F(SocketClientTest, ImpossibleLengthClosesOnceWithOneNotice) {
  TestGameServer server([](GamePeer& p) {
    // A good frame, a length of 1, then more that must not be parsed again and again.
    p.Write(Cat({GameFrame(1, Pattern(4)), Bytes{0x00, 0x01, 0x00, 0x00}, GameFrame(2, Pattern(4))}));
    // Sends up to 50 x 8192 = 409,600 bytes, but stops at the first failed write, which is the
    // normal way out once the client has closed.
    for (int i = 0; i < 50 && p.Write(Pattern(8192)); ++i) {
    }
    p.WaitForClose();
  });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
  ASSERT_TRUE(TickUntil([&] { return r.Count("disconnected 1") == 1; }));
  // These frames give a second notice time to turn up before the exact history is compared.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(r.events, (std::vector<std::string>{"connected", "msg 1", "disconnected 1 wrong msg length"}));
  EXPECT_EQ(log->Count("==============tmp: AsyncDisconnect"), 1);
  EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);
}

TEST_F(SocketClientTest, ConnectFailuresArriveAsConnectErrors) {
  TestGameServer server([](GamePeer& p) { p.Echo(); });
  SocketClient client;
  Recorder r;
  r.Attach(client);

  // Nothing listens on this port, so the connect is refused. The refusal is found after the call
  // has returned and has to wait for a frame like other network news.
  client.ConnectServer("127.0.0.1", testing::ClosedPort());
  EXPECT_TRUE(r.events.empty());  // never inside the call
  ASSERT_TRUE(TickUntil([&] { return !r.events.empty(); }));
  ASSERT_EQ(r.events.size(), 1u);
  // Compares the start alone, because the text after the colon is left open here.
  EXPECT_EQ(r.events[0].rfind("connect_error 1 ConnectionRefused:", 0), 0u) << r.events[0];
  EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);
  EXPECT_EQ(log->Count("==============tmp: AsyncOnConnectError"), 1);

  // A port that cannot exist fails at once, on the calling thread.
  client.ConnectServer("127.0.0.1", 70000);
  // Checked without running a frame: a port outside the range is reported inside ConnectServer,
  // unlike the refused connect above.
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[1], "connect_error 1 port out of range (0 to 65535): 70000");
  EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);

  // The same client connects afterwards.
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
  client.SendMessage(5, Pattern(9));
  ASSERT_TRUE(TickUntil([&] { return r.messages.size() == 1; }));
}

TEST_F(SocketClientTest, ConnectWhileConnectingOrConnectedChangesNothing) {
  TestGameServer server([](GamePeer& p) { p.Echo(); });
  SocketClient client;
  Recorder r;
  // A handler that throws is logged; the others still hear the news.
  client.onConnected.Add([] { throw std::runtime_error("handler bug"); });
  // Attached after the throwing handler, so the recorder hears "connected" only if the exception
  // of one handler does not stop those behind it.
  r.Attach(client);
  client.ConnectServer("127.0.0.1", server.port());
  client.ConnectServer("127.0.0.1", server.port());
  // The second call is answered inside the call with code 2, and the first attempt goes on: its
  // state is untouched and it still connects below.
  EXPECT_EQ(r.events, (std::vector<std::string>{"connect_error 2 Connect not close."}));
  EXPECT_EQ(client.state(), EnumNetState::TRY_CONNECTING);
  ASSERT_TRUE(TickUntil([&] { return r.Count("connected") == 1; }));
  EXPECT_EQ(log->Count("SocketClient onConnected handler error"), 1);
  // Names another host and port so that a change would show. After the refusal, host() must still
  // give the address of the live connection.
  client.ConnectServer("localhost", 1);
  EXPECT_EQ(r.Count("connect_error 2 Connect not close."), 2);
  EXPECT_EQ(client.host(), "127.0.0.1");
  client.SendMessage(3, Pattern(3));
  ASSERT_TRUE(TickUntil([&] { return r.messages.size() == 1; }));
  // The refused calls must not have opened a connection of their own in the background.
  EXPECT_EQ(server.accepted(), 1);
}

TEST_F(SocketClientTest, HostNamesAndIpv6Resolve) {
  struct Case {
    const char* host;
    bool ipv6;
  };
  for (const Case& c : {Case{"localhost", false}, Case{"::1", true}}) {
    SCOPED_TRACE(c.host);
    // The flag makes the server listen on IPv6, which "::1" needs.
    TestGameServer server([](GamePeer& p) { p.Echo(); }, c.ipv6);
    SocketClient client;
    Recorder r;
    r.Attach(client);
    ASSERT_TRUE(Connect(client, r, c.host, server.port()));
    client.SendMessage(11, Pattern(100));
    ASSERT_TRUE(TickUntil([&] { return r.messages.size() == 1; }));
    EXPECT_EQ(r.messages[0].second, Pattern(100));
  }
}

// Notifications of an old connection never reach a new one.
TEST_F(SocketClientTest, ReconnectInsideAHandlerDropsTheOldConnectionsNotifications) {
  TestGameServer old_server([](GamePeer& p) {
    p.Write(Cat({GameFrame(1, Pattern(3)), GameFrame(2, Pattern(3)), GameFrame(3, Pattern(3))}));
  });
  TestGameServer new_server([](GamePeer& p) { p.Echo(); });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  client.onReceiveMsg.Add([&](std::uint16_t id, const Bytes&) {
    // Reacts to the first message alone. Message 42 from the new server passes through this
    // handler too and must not start another reconnect.
    if (id != 1) return;
    client.Close();
    client.ConnectServer("127.0.0.1", new_server.port());
  });
  client.ConnectServer("127.0.0.1", old_server.port());
  // Connected, three messages, the close with its reason: all queued before one frame runs them.
  ASSERT_TRUE(WaitUntil([&] { return client.pendingNotifications() == 5; }));
  ASSERT_TRUE(TickUntil([&] { return r.Count("connected") == 2; }));
  client.SendMessage(42, Pattern(1));
  // The two messages are 1 from the old server and 42 from the new one; 2 and 3 would make the
  // count overshoot and the comparison below fail.
  ASSERT_TRUE(TickUntil([&] { return r.messages.size() == 2; }));
  // The old server's close had been read but not yet told: the owner's Close
  // tells it, and the old connection's other messages never arrive.
  EXPECT_EQ(r.events,
            (std::vector<std::string>{"connected", "msg 1", "disconnected 3 ReadBytes < 1", "connected", "msg 42"}));
  EXPECT_EQ(client.state(), EnumNetState::CONNECTED);
}

TEST_F(SocketClientTest, ReconnectFromTheDisconnectNoticeKeepsTicking) {
  TestGameServer closing([](GamePeer&) {});
  TestGameServer echo([](GamePeer& p) { p.Echo(); });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  client.onDisconnected.Add([&](std::int32_t code, const std::string&) {
    // Reconnects from inside the notice, so the client must already count as closed when it tells
    // the owner; otherwise this call would be refused with code 2.
    if (code == 3) client.ConnectServer("127.0.0.1", echo.port());
  });
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", closing.port()));
  ASSERT_TRUE(TickUntil([&] { return r.Count("connected") == 2; }));
  client.SendMessage(8, Pattern(8));
  ASSERT_TRUE(TickUntil([&] { return r.messages.size() == 1; }));
  EXPECT_EQ(r.events,
            (std::vector<std::string>{"connected", "disconnected 3 ReadBytes < 1", "connected", "msg 8"}));
}

// Destroying or closing a client with reads, connects and queued actions in
// flight frees nothing still in use (the sanitizer builds check it).
TEST_F(SocketClientTest, DestroyingOrClosingWithWorkInFlightIsSafe) {
  TestGameServer flood([](GamePeer& p) {
    const Bytes f = GameFrame(1, Pattern(1000));
    // Offers about 5 MB (5000 x 1004 bytes) so that reads are still going on when the client
    // disappears. The loop ends early once a write fails.
    for (int i = 0; i < 5000 && p.Write(f); ++i) {
    }
  });
  {
    auto client = std::make_unique<SocketClient>();
    Recorder r;
    r.Attach(*client);
    client->onReceiveMsg.Add([&](std::uint16_t, const Bytes&) {
      // Destroys the client while its own event is being raised, so the code that called this
      // handler must not touch the client afterwards.
      if (r.messages.size() == 10) client.reset();  // from inside its own delivery
    });
    client->ConnectServer("127.0.0.1", flood.port());
    ASSERT_TRUE(TickUntil([&] { return client == nullptr; }));
    // Frames after the destruction show that the tick manager no longer reaches the dead client.
    for (int i = 0; i < 10; ++i) Frame();
  }
  {
    auto client = std::make_unique<SocketClient>();
    client->ConnectServer("127.0.0.1", flood.port());
    // No frame has run, so the attempt is still open or its result is still queued. Either must be
    // able to finish without its client.
    client.reset();  // connect pending
  }
  {
    // Dropped by the handler of the close that a server's close brings.
    TestGameServer closing([](GamePeer&) {});
    auto client = std::make_unique<SocketClient>();
    Recorder r;
    r.Attach(*client);
    client->onDisconnected.Add([&](std::int32_t, const std::string&) { client.reset(); });
    client->ConnectServer("127.0.0.1", closing.port());
    ASSERT_TRUE(TickUntil([&] { return client == nullptr; }));
    for (int i = 0; i < 10; ++i) Frame();
    // Destroying the client from the notice adds no second one, and nothing follows in the ten
    // frames after it.
    EXPECT_EQ(r.events, (std::vector<std::string>{"connected", "disconnected 3 ReadBytes < 1"}));
  }
  {
    SocketClient client;
    Recorder r;
    r.Attach(client);
    ASSERT_TRUE(Connect(client, r, "127.0.0.1", flood.port()));
    ASSERT_TRUE(WaitUntil([&] { return client.pendingNotifications() > 20; }));
    // The frames run by Connect may already have delivered some messages, so the check compares
    // with this count and not with zero.
    const std::size_t before = r.messages.size();
    client.Close();  // read pending, messages queued: none is delivered after Close
    // The queue is empty as soon as Close returns; the frames below confirm that nothing is
    // delivered late.
    EXPECT_EQ(client.pendingNotifications(), 0u);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(r.messages.size(), before);
    EXPECT_EQ(r.Count("disconnected"), 1);
  }
}

TEST_F(SocketClientTest, APeerFasterThanTheGameIsCutOffAtTheLimit) {
  std::atomic<bool> sent{false};
  TestGameServer server([&sent](GamePeer& p) {
    Bytes burst;
    // Each frame takes 1028 bytes, so the burst is 65,792 bytes, about four times the limit set
    // below.
    for (int i = 0; i < 64; ++i) burst = Cat({burst, GameFrame(static_cast<std::uint16_t>(i), Pattern(1024))});
    p.Write(burst);
    sent = true;
    p.WaitForClose();
  });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  // Equals the contents of just 16 of the 64 messages, so a client that nobody ticks must go over
  // it.
  client.set_receiveBufferLimit(16 * 1024);
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
  // The game runs no frame while the burst arrives.
  ASSERT_TRUE(WaitUntil([&] { return sent.load() && log->Count("==============tmp: AsyncDisconnect") == 1; }));
  ASSERT_TRUE(TickUntil([&] { return r.Count("disconnected 1") == 1; }));
  // Frames run during Connect may deliver a part of the burst, so the exact number depends on
  // timing; all 64 would mean that the limit had no effect.
  EXPECT_LT(r.messages.size(), 64u);
  EXPECT_EQ(r.events.back().rfind("disconnected 1 receive buffer over limit", 0), 0u) << r.events.back();
  EXPECT_EQ(r.Count("disconnected"), 1);
  EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);
}

// Empty frames cost something: a flood of them is cut off like a flood of
// large ones, and what arrived before the limit is not delivered.
TEST_F(SocketClientTest, AFloodOfEmptyFramesIsCutOffAtTheLimit) {
  std::atomic<bool> sent{false};
  TestGameServer server([&sent](GamePeer& p) {
    Bytes burst;
    // An empty frame is 4 bytes on the wire and has no content to count, so 4000 of them would
    // pass unnoticed if the limit looked at content alone.
    for (int i = 0; i < 4000; ++i) burst = Cat({burst, GameFrame(1, {})});
    p.Write(burst);
    sent = true;
    p.WaitForClose();
  });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  // Written as a number of frames: each one counts for at least kFrameCost, so no more than 1000
  // can wait, whatever the value of the constant.
  client.set_receiveBufferLimit(1000 * SocketClient::kFrameCost);
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
  ASSERT_TRUE(WaitUntil([&] { return sent.load() && log->Count("==============tmp: AsyncDisconnect") == 1; }));
  ASSERT_TRUE(TickUntil([&] { return r.Count("disconnected 1") == 1; }));
  EXPECT_EQ(r.events.back().rfind("disconnected 1 receive buffer over limit", 0), 0u) << r.events.back();
  EXPECT_LE(r.messages.size(), 1000u);
}

// A burst is spread over frames: each frame delivers at most
// maxReceivePerFrame messages, in order, and the close waits behind them.
TEST_F(SocketClientTest, ABurstIsDeliveredAFewMessagesPerFrame) {
  TestGameServer server([](GamePeer& p) {
    Bytes burst;
    // The ids run from 0 to 99 and the sizes from 0 to 6, so the loop at the end can check the
    // place and the content of each message.
    for (int i = 0; i < 100; ++i) burst = Cat({burst, GameFrame(static_cast<std::uint16_t>(i), Pattern(i % 7))});
    p.Write(burst);
  });
  SocketClient client;
  Recorder r;
  r.Attach(client);
  client.set_maxReceivePerFrame(8);
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", server.port()));
  // The rest of the messages and the close wait, whole, for the frames.
  ASSERT_TRUE(WaitUntil([&] { return client.pendingNotifications() == 100 - r.messages.size() + 1; }));
  std::size_t frames = 0;
  // The cap of 100 frames ends the loop if the close never comes; the checks below then fail
  // instead of the test hanging.
  while (r.Count("disconnected") == 0 && frames < 100) {
    const std::size_t before = r.messages.size();
    Frame();
    ++frames;
    EXPECT_LE(r.messages.size() - before, 8u);
  }
  ASSERT_EQ(r.messages.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(r.messages[i].first, i);
    EXPECT_EQ(r.messages[i].second, Pattern(i % 7));
  }
  // At 8 a frame, 100 messages need 13 frames. The frame in which Connect saw "connected" may
  // already have delivered 8, which leaves 92 and needs 12. The bound lies just below both.
  EXPECT_GE(frames, 11u);
  EXPECT_EQ(r.events.back(), "disconnected 3 ReadBytes < 1");
}

// Sends never block the game: they leave on the I/O thread, and a peer that
// takes nothing ends the connection through an event.
TEST_F(SocketClientTest, APeerThatReadsNothingEndsTheConnectionWithoutBlockingSends) {
  struct Case {
    const char* name;
    // Each case leaves one way to fail. A frame is 65,536 bytes, so 200 of them make 13,107,200:
    // far below 64 MiB, which leaves the 200 ms timeout to end the first case, but well over 1
    // MiB, which 16 frames already fill, in the second.
    std::int32_t timeout_ms;
    std::size_t limit;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"stalled write", 200, 64u << 20, "disconnected 1 TimedOut:send timed out after 200 ms"},
      {"full buffer", 0, 1u << 20, "disconnected 1 send buffer over limit: the server reads slower than the game sends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> release{false};
    TestGameServer silent([&release](GamePeer& p) {
      // A small receive buffer lets the client's writes stall sooner, since the kernel can take
      // less on the server's side.
      int small = 4096;
      ::setsockopt(p.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // never reads
    });
    // Sets the flag on every way out, including an ASSERT that returns early; without it the
    // script would loop forever. It is declared after the server, so its destructor runs before
    // the server's.
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag = true; }
    } release_on_exit{release};
    SocketClient client;
    Recorder r;
    r.Attach(client);
    client.set_sendTimeOut(c.timeout_ms);
    client.set_sendBufferLimit(c.limit);
    EXPECT_EQ(client.sendBufferLimit(), c.limit);
    ASSERT_TRUE(Connect(client, r, "127.0.0.1", silent.port()));
    const Bytes big = Pattern(65532);
    // 13 MB, more than the kernel's buffers take: every call returns at once.
    for (int i = 0; i < 200; ++i) EXPECT_NO_THROW(client.SendMessage(1, big));
    ASSERT_TRUE(TickUntil([&] { return r.Count("disconnected") == 1; }));
    EXPECT_EQ(r.events.back(), c.reason);
    EXPECT_EQ(client.state(), EnumNetState::NOT_CONNECT);
    EXPECT_FALSE(client.isConnected());
    EXPECT_NO_THROW(client.SendMessage(1, big));  // closed: dropped
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(r.Count("disconnected"), 1);
  }
}

// Writing to a peer that has gone never ends the process with SIGPIPE; the
// connection ends with one notice.
TEST_F(SocketClientTest, ASendToAPeerThatHasGoneEndsTheConnectionOnce) {
  TestGameServer gone([](GamePeer&) {});
  SocketClient client;
  Recorder r;
  r.Attach(client);
  ASSERT_TRUE(Connect(client, r, "127.0.0.1", gone.port()));
  // No frame runs in this loop, so isConnected has to turn false by itself, before the owner has
  // been told. The pauses give the server's close up to about 200 ms to arrive.
  for (int i = 0; i < 200 && client.isConnected(); ++i) {
    EXPECT_NO_THROW(client.SendMessage(1, Pattern(100)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(client.isConnected());
  ASSERT_TRUE(TickUntil([&] { return r.Count("disconnected") == 1; }));
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(r.events.size(), 2u) << ::testing::PrintToString(r.events);
  const std::string& e = r.events[1];
  // Which reason wins is a matter of timing: the read may see the end of the stream first, or a
  // write may fail first. Each of them is correct as long as there is one notice.
  EXPECT_TRUE(e == "disconnected 3 ReadBytes < 1" || e.rfind("disconnected 1 Shutdown:", 0) == 0 ||
              e.rfind("disconnected 1 ConnectionReset:", 0) == 0)
      << e;
}

}  // namespace
}  // namespace ostrel
