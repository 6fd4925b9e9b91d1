// `ostrel exec`: exit statuses, error output, arg, frames and callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/apps/ostrel/program.h"

namespace fs = std::filesystem;

namespace {

using Result = ostrel::testing::ProgramResult;

class ExecTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("OSTREL_TEST_TMP");
    dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
           ("ostrel-exec-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  Result Exec(std::vector<std::string> args) {
    args.insert(args.begin(), "exec");
    return ostrel::testing::RunProgram(dir_, std::move(args));
  }

  fs::path dir_;
};

TEST_F(ExecTest, ExitStatuses) {
  struct Case {
    const char* body;
    int code;
  } cases[] = {
      {"print('done')", 0},
      {"os.exit(7)", 7},
      {"os.exit(false)", 1},
      {"os.exit(true)", 0},
      {"pcall(os.exit, 5) print('not reached?') coroutine.yield() print('after')", 5},
      {"coroutine.yield() coroutine.yield() os.exit(3)", 3},
  };
  for (const auto& c : cases) {
    Result r = Exec({Script("s.lua", c.body)});
    EXPECT_EQ(r.code, c.code) << c.body << "\n" << r.err;
    EXPECT_EQ(r.out.find("after"), std::string::npos) << c.body;
  }
}

TEST_F(ExecTest, ScriptErrorsGoToStderrWithTheirTraceback) {
  Result r = Exec({Script("broken.lua", "local function deeper() error('it broke') end\n"
                                        "local function outer() deeper() end\n"
                                        "coroutine.yield()\nouter()\n")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("broken.lua:1: it broke"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stack traceback:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in upvalue 'deeper'"), std::string::npos) << r.err;

  Result syntax = Exec({Script("syntax.lua", "local x = = 1")});
  EXPECT_EQ(syntax.code, 1);
  EXPECT_NE(syntax.err.find("syntax.lua:1:"), std::string::npos) << syntax.err;

  Result missing = Exec({(dir_ / "none.lua").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

  for (std::vector<std::string> bad : {std::vector<std::string>{}, {"--seconds", "x", "a.lua"}, {"--bogus"}}) {
    Result usage = Exec(bad);
    EXPECT_EQ(usage.code, 2) << usage.err;
    EXPECT_NE(usage.err.find("ostrel exec --help"), std::string::npos) << usage.err;
  }
  Result game = Exec({"--game", (dir_ / "no-game").string(), Script("ok.lua", "")});
  EXPECT_EQ(game.code, 3) << game.err;
}

TEST_F(ExecTest, ArgFramesModulesAndHostClasses) {
  Script("lib/util.lua", "return { twice = function(x) return 2 * x end }");
  const std::string main = Script("main.lua", R"(#!/usr/bin/env ostrel
    local util = require 'lib.util'
    local a, b = ...
    print(arg[-2], arg[-1], arg[0] == arg[0], arg[1], arg[2], a, b, #arg)
    local f0 = engine.Time.frameCount
    coroutine.yield()
    coroutine.yield()
    print('frames', engine.Time.frameCount - f0, util.twice(21))
    local json = require 'rapidjson'
    print(json.encode({ok = true}))
    local go = engine.GameObject('Probe')
    print(tostring(go))
  )");
  Result r = Exec({main, "one", "--two", "--data-dir", (dir_ / "data").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ostrel\texec\ttrue\tone\t--two\tone\t--two\t2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frames\t2\t42"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"ok\":true}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("engine.GameObject: Probe"), std::string::npos) << r.out;
}

TEST_F(ExecTest, AGameFolderBringsItsBundles) {
  Result r = Exec({"--game", OSTREL_DEMO_GAME, "--data-dir", (dir_ / "data").string(),
                   Script("game.lua", "coroutine.yield() print('ran with the game')")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE((r.out + r.err).find("resources: bundles, 7 in the manifest"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("ran with the game"), std::string::npos) << r.out;
}

TEST_F(ExecTest, SecondsCapTheRun) {
  Result r = Exec({"--seconds", "0.2", Script("forever.lua", "while true do coroutine.yield() end")});
  EXPECT_EQ(r.code, 124) << r.err;
  EXPECT_NE(r.err.find("--seconds ran out"), std::string::npos) << r.err;
}

TEST_F(ExecTest, AScriptThatNeverYieldsStillEnds) {
  const std::string loop = Script("loop.lua", "while true do end");
  Result seconds = Exec({"--seconds", "0.3", "--watchdog", "0", loop});
  EXPECT_EQ(seconds.code, 124) << seconds.err;
  EXPECT_NE(seconds.err.find("--seconds ran out"), std::string::npos) << seconds.err;
  Result watchdog = Exec({"--watchdog", "0.3", loop});
  EXPECT_EQ(watchdog.code, 1) << watchdog.err;
  EXPECT_NE(watchdog.err.find("loop.lua:1: the script ran longer than 0.3 seconds"), std::string::npos) << watchdog.err;
}

TEST_F(ExecTest, SigtermEndsAScriptThatNeverYields) {
  const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
  const std::string loop = Script("loop.lua", "while true do end");
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    execl(OSTREL_PROGRAM, OSTREL_PROGRAM, "exec", "--watchdog", "0", loop.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(300000);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ostrel::testing::ReadAll(err).find("interrupted"), std::string::npos);
}

TEST_F(ExecTest, DestroyingTheHostObjectIsNoTimeout) {
  Result r = Exec({Script("destroy.lua", "engine.Object.DestroyImmediate(engine.GameObject.Find('ostrel exec')) "
                                         "coroutine.yield() coroutine.yield()")});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err.find("--seconds"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("destroyed the game object"), std::string::npos) << r.err;
}

TEST_F(ExecTest, LuaPathsServeModulesFromOtherFolders) {
  Script("lib/game/rules.lua", "return {score = function() return 42 end}");
  Script("more/helper.lua", "return 'helped'");
  const std::string test = Script("tests/rules_test.lua",
                                  "assert(require('game.rules').score() == 42) print(require('helper'))");
  Result r = Exec({test, "--lua-path", (dir_ / "lib").string(), "--lua-path", (dir_ / "more").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "helped\n");
  Result missing = Exec({test});
  EXPECT_EQ(missing.code, 1);
  // A game's app.json may name the folders too.
  fs::copy(OSTREL_DEMO_GAME, dir_ / "game", fs::copy_options::recursive);
  const std::string appJson = ostrel::testing::ReadAll(dir_ / "game/app.json");
  auto withLuaPath = [&](const std::string& value) {
    Script("game/app.json", "{\"luaPath\": " + value + ", " + appJson.substr(appJson.find('{') + 1));
  };
  withLuaPath(R"(["../lib", "../more"])");
  Result fromGame = Exec({test, "--game", (dir_ / "game").string(), "--data-dir", (dir_ / "data").string()});
  EXPECT_EQ(fromGame.code, 0) << fromGame.err;
  withLuaPath(R"("../nowhere")");
  Result bad = Exec({test, "--game", (dir_ / "game").string()});
  EXPECT_EQ(bad.code, 3);
  EXPECT_NE(bad.err.find("which is no folder"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

class ApiTest : public ExecTest {};

TEST_F(ApiTest, TheReferenceIsCurrentAndComplete) {
  Result check = ostrel::testing::RunProgram(dir_, {"api", "--check"});
  EXPECT_EQ(check.code, 0) << "registrations lack the types the reference needs:\n" << check.err;
  Result md = ostrel::testing::RunProgram(dir_, {"api"});
  ASSERT_EQ(md.code, 0) << md.err;
  EXPECT_EQ(md.out, ostrel::testing::ReadAll(fs::path(OSTREL_SOURCE_DIR) / "docs/script-api.md"))
      << "docs/script-api.md is out of date: build again (the target script-api writes it)";
  for (const char* expected : {"### engine.GameObject : engine.Object", "`:SetActive(a1: boolean)`",
                               "(event; handlers take `integer, string`)", "`.useBigEndian: boolean` (read-write)"})
    EXPECT_NE(md.out.find(expected), std::string::npos) << expected;
}

TEST_F(ApiTest, LuaLanguageServerAnnotationsAreLua) {
  Result r = ostrel::testing::RunProgram(dir_, {"api", "--format", "luals", (dir_ / "types").string() + "/"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = ostrel::testing::ReadAll(dir_ / "types/ostrel.lua");
  for (const char* expected : {"---@class engine.GameObject : engine.Object", "---@field name string",
                               "---@param a1 boolean\nfunction engine.GameObject:SetActive(a1) end"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // It compiles and runs as a chunk.
  Result run = Exec({(dir_ / "types/ostrel.lua").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ostrel::testing::RunProgram(dir_, {"api", "--format", "yaml"}).code, 2);
}

}  // namespace
