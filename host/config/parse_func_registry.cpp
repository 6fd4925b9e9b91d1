/*
 * Stores the functions that tables call by name. A cell function is filed under its name, with one
 * entry per pair of record and result type; a line function is filed under a key made of record
 * type and name.
 */
#include "host/config/parse_func_registry.h"

#include "host/config/config.h"

namespace ostrel {

ParseFuncRegistry& ParseFuncRegistry::instance() {
  // Not a reset-able instance: registrations made at start-up must survive.
  static ParseFuncRegistry registry;
  return registry;
}

// Runs while instance() is still building its static object, so RegisterStandard has to use the
// reference it gets and must not call instance().
ParseFuncRegistry::ParseFuncRegistry() { Config::RegisterStandard(*this); }

std::string ParseFuncRegistry::Key(std::type_index record, std::string_view name) {
  std::string key(record.name());
  // A type name holds no NUL, so "ab" with "c" and "a" with "bc" give different keys.
  key.push_back('\0');
  key.append(name);
  return key;
}

void ParseFuncRegistry::AddCell(std::string name, std::type_index record, std::type_index result, std::any fn) {
  std::unique_lock lock(mutex_);
  auto& list = cell_[std::move(name)];
  for (auto& e : list) {
    if (e.record == record && e.result == result) {
      e.fn = std::move(fn);
      return;
    }
  }
  list.push_back(CellEntry{record, result, std::move(fn)});
}

std::vector<std::type_index> ParseFuncRegistry::CellFuncResults(std::string_view name, std::type_index record) const {
  std::vector<std::type_index> out;
  std::shared_lock lock(mutex_);
  auto it = cell_.find(std::string(name));
  if (it == cell_.end()) return out;
  for (const auto& e : it->second)
    if (e.record == record || e.record == typeid(void)) out.push_back(e.result);
  return out;
}

}  // namespace ostrel
