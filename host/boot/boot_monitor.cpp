/*
 * Stores start-up state and raises an event when a value changes. FAILED is final: no later phase
 * or failure replaces it. The new value is stored before the event goes out, so handlers that read
 * the monitor see it, and exceptions from handlers are logged.
 */
#include "host/boot/boot_monitor.h"

#include "engine/base/log.h"
#include "host/core/instances.h"

namespace gameplay {

BootMonitor& BootMonitor::instance() { return ostrel::InstanceSlot<BootMonitor>::Get(); }

void BootMonitor::SetPhase(EnumBootPhase phase) {
  if (phase_ == EnumBootPhase::FAILED || phase_ == phase) return;
  phase_ = phase;
  phase_changed_.InvokeEach([](std::exception_ptr e) { engine::Log::Exception(e); }, phase);
}

void BootMonitor::ReportProgress(float value) {
  if (value == progress_) return;
  progress_ = value;
  progress_changed_.InvokeEach([](std::exception_ptr e) { engine::Log::Exception(e); }, value);
}

void BootMonitor::Fail(std::string message) {
  if (phase_ == EnumBootPhase::FAILED) return;
  // Stored before the event, so that a handler told of FAILED can already read failure().
  failure_ = std::move(message);
  phase_ = EnumBootPhase::FAILED;
  phase_changed_.InvokeEach([](std::exception_ptr e) { engine::Log::Exception(e); }, phase_);
}

const char* BootPhaseName(EnumBootPhase phase) {
  switch (phase) {
    case EnumBootPhase::NOT_STARTED: return "NOT_STARTED";
    case EnumBootPhase::STARTED: return "STARTED";
    case EnumBootPhase::UPDATING: return "UPDATING";
    case EnumBootPhase::INITIALISING: return "INITIALISING";
    case EnumBootPhase::RUNNING: return "RUNNING";
    case EnumBootPhase::FAILED: return "FAILED";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

}  // namespace gameplay
