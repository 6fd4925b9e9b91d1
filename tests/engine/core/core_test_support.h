/*
 * Gives tests two observers: Recorder components append "tag.Call" lines to one process-wide
 * journal, and LogCapture collects log entries while it is alive. Because the journal outlives
 * each test, a test that compares its contents should clear it first.
 */
#pragma once
// Shared by the engine core and runtime tests: a component that writes every
// life-cycle call into a journal, and a capture of the engine log.
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/core/game_object.h"

namespace enginetest {

struct Journal {
  std::vector<std::string> lines;
  void Add(std::string s) { lines.push_back(std::move(s)); }
  // The entries that start with prefix, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Returns lines.size() for a missing line, so an order check should first make sure that both
  // lines are present.
  std::size_t IndexOf(const std::string& line) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return i;
    return lines.size();
  }
  void Clear() { lines.clear(); }
};

// An inline function has a single static across all source files that include this header, so they
// all write to the same journal.
inline Journal& journal() {
  static Journal j;
  return j;
}

class Recorder : public engine::Component {
 public:
  explicit Recorder(std::string tag = "r") : tag(std::move(tag)) {}
  // A copy takes over the tag and the throw switches, so its lines look the same as the original's
  // in the journal.
  Recorder(const Recorder&) = default;

  std::string tag;
  bool throwInUpdate = false;
  bool throwInAwake = false;
  int updates = 0;

  void Awake() override {
    // Noted before the throw, so the journal shows the call even when it fails; Update does the
    // same.
    Note("Awake");
    if (throwInAwake) throw std::runtime_error("awake failed");
  }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    ++updates;
    Note("Update");
    if (throwInUpdate) throw std::runtime_error("update failed");
  }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationPause(bool p) override { Note(p ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationFocus(bool f) override { Note(f ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationQuit() override { Note("Quit"); }

 private:
  void Note(const char* what) { journal().Add(tag + "." + what); }
};

class LogCapture {
 public:
  struct Entry {
    engine::LogType type;
    std::string text;
  };
  LogCapture() {
    // The sink holds a pointer to this object, so the destructor has to detach it before the
    // members go away. The text is copied because the view need not outlive the call.
    engine::Log::SetSink([this](engine::LogType t, std::string_view text, std::string_view) {
      std::lock_guard lock(mutex_);
      entries_.push_back({t, std::string(text)});
    });
  }
  ~LogCapture() { engine::Log::ResetSink(); }
  // Returns a copy made under the lock, so the caller can walk it while other threads keep
  // logging.
  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  int Count(engine::LogType t) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : entries_) n += e.type == t;
    return n;
  }
  bool Contains(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace enginetest
