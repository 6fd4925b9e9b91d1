/*
 * Holds the one live set of build switches and changes them by name from text. The described
 * member list drives both the listing and the assignment, so a switch added to that list is
 * covered by both without a change here. Awake claims the shared slot, OnDestroy gives it up, and
 * readers go through instance, which may return null.
 */
#include "host/boot/dynamic_config.h"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/ref.h"
#include "host/core/instances.h"
#include "lua/lua.h"

namespace gameplay {

namespace {
engine::Ref<DynamicConfig>& Slot() {
  static engine::Ref<DynamicConfig> ref;
  return ref;
}
void ResetSlot() { Slot().reset(); }

using Members = boost::describe::describe_members<DynamicConfig, boost::describe::mod_public>;

// Folds A to Z only, so the result does not depend on the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}
}  // namespace

DynamicConfig* DynamicConfig::instance() { return Slot().get(); }

void DynamicConfig::Awake() {
  if (instance()) {
    engine::Log::Error("DynamicConfig should be single!");
    return;
  }
  Slot() = engine::Ref<DynamicConfig>(this);
  ostrel::Instances::Track(&Slot(), &ResetSlot);
}

void DynamicConfig::OnDestroy() {
  // A rejected second component also ends up here and must not clear the slot that the first one
  // holds.
  if (Slot().get() == this) Slot().reset();
}

std::vector<std::string> DynamicConfig::SwitchNames() {
  std::vector<std::string> names;
  boost::mp11::mp_for_each<Members>([&](auto d) { names.emplace_back(d.name); });
  return names;
}

void DynamicConfig::SetSwitch(std::string_view name, std::string_view text) {
  bool found = false;
  boost::mp11::mp_for_each<Members>([&](auto d) {
    // mp_for_each cannot be left early, so members after the match are skipped here. Names must
    // match exactly, case included.
    if (found || name != d.name) return;
    found = true;
    auto& field = this->*d.pointer;
    using F = std::remove_reference_t<decltype(field)>;
    // A member that is neither bool nor assignable from a string fails to compile in the other
    // branch.
    if constexpr (std::is_same_v<F, bool>) {
      const std::string v = Lower(text);
      // Nothing is trimmed: "TRUE" is accepted, but " true" throws and the switch keeps its old
      // value.
      if (v == "true" || v == "1")
        field = true;
      else if (v == "false" || v == "0")
        field = false;
      else
        throw engine::ArgumentError("switch " + std::string(name) + " takes true or false, not \"" +
                                    std::string(text) + "\"");
    } else {
      field = std::string(text);
    }
  });
  if (!found) {
    std::string known;
    for (const auto& n : SwitchNames()) known += (known.empty() ? "" : ", ") + n;
    throw engine::ArgumentError("unknown switch \"" + std::string(name) + "\" (switches: " + known + ")");
  }
}

}  // namespace gameplay

OSTREL_SCRIPT_CLASSES(dynamic_config) {
  ostrel::lua::Class<gameplay::DynamicConfig>("gameplay", "DynamicConfig")
      .Base<engine::Component>()
      .StaticProperty("instance", &gameplay::DynamicConfig::instance)
      .Method("SetSwitch", &gameplay::DynamicConfig::SetSwitch)
      .Static("SwitchNames", &gameplay::DynamicConfig::SwitchNames);
}
