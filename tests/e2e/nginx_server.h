#pragma once
// Debian's nginx as a loopback content server: started on 127.0.0.1 on a
// free port with the config beside this file, serving a folder, stopped by
// its process id. The access log lines are "URI STATUS "RANGE" BYTES".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ostrel::testing {

class NginxServer {
 public:
  // `root` is served at "/"; `rate` is nginx's limit_rate per connection ("0": none).
  NginxServer(std::filesystem::path prefix, std::filesystem::path root, std::string rate = "0")
      : prefix_(std::move(prefix)), root_(std::move(root)), rate_(std::move(rate)) {}
  ~NginxServer() { Stop(); }

  static bool Available() { return ::access(Binary(), X_OK) == 0; }
  static const char* Binary() { return "/usr/sbin/nginx"; }

  // Tries a few free ports; throws when nginx does not come up.
  void Start() {
    std::filesystem::create_directories(prefix_ / "tmp");
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      WriteConfig();
      std::string conf = (prefix_ / "nginx.conf").string(), p = prefix_.string(),
                  err = (prefix_ / "error.log").string();
      std::vector<const char*> argv = {Binary(), "-p", p.c_str(), "-c", conf.c_str(), "-e", err.c_str(), nullptr};
      if (::posix_spawn(&pid_, Binary(), nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
        throw std::runtime_error("cannot start nginx");
      if (WaitReady()) return;
      Stop();
    }
    throw std::runtime_error("nginx did not start; see " + (prefix_ / "error.log").string());
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::vector<std::string> AccessLog() const {
    std::ifstream in(prefix_ / "access.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ClearAccessLog() {
    std::ofstream(prefix_ / "access.log", std::ios::trunc).flush();
    ::kill(pid_, SIGUSR1);  // reopen the log
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
  }

  void WriteConfig() {
    std::ifstream in(std::filesystem::path(OSTREL_SOURCE_DIR) / "tests/e2e/nginx.conf.in");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto fill = [&](const std::string& key, const std::string& value) {
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    };
    // Started as root, nginx hands its workers to "nobody", who cannot read
    // a tree below a private home such as /root: keep them as root then.
    fill("@USER@", ::geteuid() == 0 ? "user root;" : "");
    fill("@PREFIX@", prefix_.string());
    fill("@ROOT@", root_.string());
    fill("@PORT@", std::to_string(port_));
    fill("@RATE@", rate_);
    std::ofstream(prefix_ / "nginx.conf") << text;
  }

  bool WaitReady() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::filesystem::path prefix_, root_;
  std::string rate_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace ostrel::testing
