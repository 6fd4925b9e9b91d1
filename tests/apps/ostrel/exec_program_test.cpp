// `ostrel exec`: exit statuses, error output, arg, frames and callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
