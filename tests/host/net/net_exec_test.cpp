// `ostrel exec` scripts talk to a game server and post to a web server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/web/test_http_server.h"
#include "tests/host/net/test_game_server.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Runs the program with its standard output and error captured; answers the
// exit status and the output.
std::pair<int, std::string> RunProgram(const std::string& args) {
  std::string out;
  // The shell merges standard error into the pipe, so a failure message from the program ends up
  // in the same text that the test prints.
  FILE* p = ::popen((std::string(OSTREL_PROGRAM) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  // Reads until end of file before pclose, so a program that writes a lot is not left blocked on a
  // full pipe. Appending by count keeps zero bytes.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  // A program ended by a signal has no exit status and answers -1, like a failed popen.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(NetExec, AScriptRunByTheProgramTalksToBothServers) {
  testing::TestGameServer game([](testing::GamePeer& p) { p.Echo(); });
  testing::TestHttpServer http;
  http.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("posted " + req.body, "text/plain");
  });
  http.Start();
  const char* base = std::getenv("OSTREL_TEST_TMP");
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                       ("net-exec-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "talk.lua";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before the program opens it. The script prints only once both answers are in, which makes the
  // output order independent of which server is faster.
  std::ofstream(script) << R"(
    local port, url = tonumber(arg[1]), arg[2]
    local c = ostrel.SocketClient()
    local echoed, failed, answer
    c.onConnected:Add(function() c:SendMessage(7, 'ping\0pong') end)
    c.onReceiveMsg:Add(function(id, bytes) echoed = id .. ':' .. bytes:gsub('%z', '0') end)
    c.onConnectError:Add(function(code, msg) failed = msg end)
    c:ConnectServer('127.0.0.1', port)
    local r = ostrel.HttpPostRequest(url, 'score=3')
    r:PostAsync(function(req) answer = req:GetResponseBody() end)
    while not (echoed or failed) or not answer do coroutine.yield() end
    c:Close()
    print(echoed or failed)
    print(answer)
  )";
  const auto [code, out] = RunProgram("exec --seconds 20 " + script.string() + " " + std::to_string(game.port()) +
                                      " " + http.url("/echo"));
  EXPECT_EQ(code, 0) << out;
  // One search covers both lines, so their order counts too. The zero byte in the message was
  // turned into the character 0 by the script.
  EXPECT_NE(out.find("7:ping0pong\nposted score=3\n"), std::string::npos) << out;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
