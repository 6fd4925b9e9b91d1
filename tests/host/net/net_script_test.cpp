// The networking classes as scripts see them, against the test servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/runtime/application.h"
#include "host/core/testing/clean_state.h"
#include "host/core/tick_manager.h"
#include "host/core/testing/log_capture.h"
#include "host/net/main_thread.h"
#include "lua/lua.h"
#include "tests/engine/web/test_http_server.h"
#include "tests/host/net/test_game_server.h"

namespace ostrel {
namespace {

// Gives a test an application, a Lua state and a captured log. The servers are made in the tests,
// which pass their ports or addresses to the scripts as globals.
class NetScripts : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    log = testing::CaptureLog();
    app = std::make_unique<engine::Application>();
  }
  // The Lua state goes first, so that whatever the scripts still hold is released while the
  // application exists.
  void TearDown() override {
    env.reset();
    app.reset();
    testing::CleanState::TearDown();
  }
  // Frames as the game runs them.
  bool FramesUntil(const char* condition) {
    // Gives up after ten seconds of real time, so a lost event fails the test and does not hang
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is a Lua expression run as a chunk of its own, so it can refer to globals but
    // not to a script's locals.
    while (!env->Eval<bool>(std::string("return ") + condition)) {
      if (std::chrono::steady_clock::now() > end) return false;
      // A frame alone is not enough: the socket clients deliver their events from the TickManager,
      // so both have to run. The short sleep below leaves time for the network threads.
      app->Step(1.0f / 60.0f);
      TickManager::instance().Tick();  // the entry component's tick drains the clients' queues
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::unique_ptr<engine::Application> app;
  std::unique_ptr<lua::LuaEnv> env = std::make_unique<lua::LuaEnv>();
  std::shared_ptr<testing::CapturingLogger> log;
};

// The client and its handlers refer to each other, a cycle that Lua's collector can free only if
// the host side keeps no lasting reference to either. The server seeing the connection close is
// the proof that the client went.
TEST_F(NetScripts, AClientTheScriptDroppedIsCollectedAndDisconnects) {
  // Set from the server's handler and polled by the test, hence atomic. Declared before the
  // server, it outlives the handler that writes to it.
  std::atomic<bool> closed{false};
  testing::TestGameServer server([&](testing::GamePeer& p) {
    p.WaitForClose();
    closed = true;
  });
  env->SetGlobal("port", server.port());
  // Its own handlers refer to it; nothing else does once the block ends.
  env->DoString(R"(
    connected = false
    do
      local c = ostrel.SocketClient()
      c.onConnected:Add(function() connected = c.isConnected end)
      c.onReceiveMsg:Add(function() c:Close() end)
      c:ConnectServer('127.0.0.1', port)
    end
  )");
  // Waits for the connection first. Collecting earlier would test a client that had not yet
  // reached the server.
  ASSERT_TRUE(FramesUntil("connected"));
  // The first pass runs the finalizers of dead objects, and the second frees what those finalizers
  // had kept for one more round.
  env->DoString("collectgarbage() collectgarbage()");
  // Keeps frames and ticks running while it waits, and polls the server's flag, since no script
  // variable refers to the client any more.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!closed && std::chrono::steady_clock::now() < end) {
    app->Step(1.0f / 60.0f);
    TickManager::instance().Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(closed) << "the dropped client still holds its connection";
}

// The order of the four events is the point. The second ConnectServer comes while the first is
// still trying, so it reports an error without disturbing the first attempt, and that report is
// delivered before 'connected'.
TEST_F(NetScripts, AScriptTalksToTheGameServer) {
  testing::TestGameServer server([](testing::GamePeer& p) { p.Echo(); });
  env->SetGlobal("port", server.port());
  env->DoString(R"(
    events = {}
    local c = ostrel.SocketClient()
    client = c
    assert(c.state == ostrel.EnumNetState.NOT_CONNECT and c.useBigEndian and c.sendTimeOut == 10000)
    c.onConnected:Add(function()
      events[#events + 1] = 'connected'
      local ok, err = pcall(c.SendMessage, c, 1, string.rep('x', 65533))
      oversize = err
      c:SendMessage(0x0102, 'hello\0world')
    end)
    c.onReceiveMsg:Add(function(id, bytes)
      events[#events + 1] = string.format('msg %d %q', id, bytes)
      c:Close()
    end)
    c.onDisconnected:Add(function(code, msg) events[#events + 1] = 'disconnected ' .. code .. ' ' .. msg end)
    c.onConnectError:Add(function(code, msg) events[#events + 1] = 'connect_error ' .. code .. ' ' .. msg end)
    c:ConnectServer('127.0.0.1', port)
    assert(c.state == ostrel.EnumNetState.TRY_CONNECTING)
    c:ConnectServer('127.0.0.1', port)
  )");
  ASSERT_TRUE(FramesUntil("#events == 4"));
  // The id 0x0102 is 258 in decimal. The zero byte in the message survives the round trip and %q
  // prints it as \0, so the length is carried and not found by looking for a terminator.
  EXPECT_EQ(env->Eval<std::string>("return table.concat(events, '|')"),
            "connect_error 2 Connect not close.|connected|msg 258 \"hello\\0world\"|disconnected 0 ");
  // A content of 65533 bytes is refused with a Lua error that pcall catches. The connection stays
  // usable, as the next message still gets its echo.
  EXPECT_NE(env->Eval<std::string>("return oversize").find("send msg content bigger than UInt16.MaxValue."),
            std::string::npos);
  EXPECT_TRUE(env->Eval<bool>("return client.state == ostrel.EnumNetState.NOT_CONNECT and not client.isConnected"));
  // The enum reaches scripts as plain numbers, which is also how the handlers above get their
  // codes.
  EXPECT_EQ(env->Eval<int>("return ostrel.EnumNetErrorType.ReceiveError"), 3);
}

TEST_F(NetScripts, AScriptPostsAndReadsTheAnswer) {
  // Called before the script makes its first request, as the fixture leaves this step out.
  MainThread::Init();
  testing::TestHttpServer http;
  http.server().Post("/score", [](const httplib::Request& req, httplib::Response& res) {
    // Sends the request's header back as an answer header, so one value checks both SetHeader and
    // GetResponseHeader.
    res.set_header("X-Seen", req.get_header_value("X-Game"));
    res.set_content("ok:" + req.body, "text/plain");
  });
  http.Start();
  env->SetGlobal("url", http.url("/score"));
  // The server has no handler for this path and so answers 404.
  env->SetGlobal("missing", http.url("/missing"));
  env->DoString(R"(
    answers = {}
    local function post(u)
      local r = ostrel.HttpPostRequest(u, 'points=7')
      r:SetHeader('X-Game', 'demo')
      r:SetTimeOut(5)
      r:PostAsync(function(req)
        answers[#answers + 1] = {
          err = req.hasError, body = req:GetResponseBody(), code = req.request.responseCode,
          seen = req.request:GetResponseHeader('X-Seen') }
        req:Dispose()
      end)
    end
    -- The scripts keep no handle: the requests still answer.
    post(url)
    post(missing)
    collectgarbage()
  )");
  // The script drops its requests and collects garbage right after posting, so both answers
  // arriving shows that a request in progress is kept alive by the host.
  ASSERT_TRUE(FramesUntil("#answers == 2"));
  // The two requests run side by side and may finish in either order. Sorting by status puts the
  // 200 first and the 404 second.
  env->DoString("table.sort(answers, function(a, b) return a.code < b.code end)");
  EXPECT_TRUE(env->Eval<bool>(
      "local a = answers[1] return a.err == false and a.body == 'ok:points=7' and a.code == 200 and a.seen == 'demo'"));
  // A failed request gives the script nil for the body and still lets it read the status.
  EXPECT_TRUE(env->Eval<bool>("local a = answers[2] return a.err == true and a.body == nil and a.code == 404"));
}

}  // namespace
}  // namespace ostrel
