#pragma once
// The one list of process-wide state that tests reset between cases, so a
// failing test cannot leave a handler, a thread or a setting behind for the
// next one. Two kinds of entries:
//   - slots, tracked while they hold something (a lazily made service) and
//     emptied newest first, each once per reset (Track / Untrack);
//   - hooks of the engine's registries and settings (the log's sink, filter
//     and listeners, the local clock, data folders, application facts, the
//     preferences facade, the web client's transfers, the component
//     registry), added once and run on every reset after the slots.
// ostrel::Instances is this list's face for the host.
#include <cstddef>

namespace engine {

class ProcessReset {
 public:
  using Fn = void (*)();

  // Records that the slot identified by key holds something now. Tracking a
  // live slot again only moves it to the newest position.
  static void Track(const void* key, Fn reset);
  // Forgets a slot that emptied itself.
  static void Untrack(const void* key);
  // A hook run on every reset (once per key; later hooks run first).
  static void AddHook(const void* key, Fn reset);
  // Empties every live slot, newest first (a reset that fills another slot
  // is handled in the same call): what a process restart drops.
  static void ResetSlots();
  // ResetSlots, then every hook: the state of a fresh process (the test reset).
  static void ResetAll();
  static std::size_t LiveCount();
};

}  // namespace engine
