#pragma once
// The one registry of functions that table text may call by name. Nothing
// else is callable from a table: a settings cell ("ParseFunc=Name-p1-p2")
// or a vertical table's function column can only name what was added here.
//
// Two kinds:
//  - cell functions, for columns of horizontal tables: fn(cell, parms) → R,
//    stored in the column's field (R must be the field's type). Added for
//    every record type, or for one record type (then fn also gets the row's
//    record).
//  - line functions, for vertical tables: fn(record, value cells) → R (or
//    void), of one record type, with a fixed number of string arguments.
//
// Add yours once at start-up, before tables load, e.g.
//   ostrel::ParseFuncRegistry::instance().AddCellFunc<IntAttribute>("ParseIntAttribute", &ParseIntAttribute);
// Registration and look-up are safe from any thread.
#include <any>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace ostrel {

using ParseParms = std::vector<std::string>;

template <class T>
using BoundCellFunc = std::function<void(T& record, std::string_view data, const ParseParms& parms)>;

template <class T>
struct LineFunc {
  std::size_t arity = 0;
  // The result, empty for a function that returns nothing.
  std::function<std::any(T& record, std::span<const std::string_view> args)> call;
};

class ParseFuncRegistry {
 public:
  // Holds the standard functions from the start.
  static ParseFuncRegistry& instance();

  // A cell function every record type offers. A later addition of the same
  // name and result type replaces the earlier one.
  template <class R>
  void AddCellFunc(std::string name, std::function<R(std::string_view data, const ParseParms& parms)> fn) {
    AddCell(std::move(name), typeid(void), typeid(R), std::any(std::move(fn)));
  }
  template <class R>
  void AddCellFunc(std::string name, R (*fn)(std::string_view, const ParseParms&)) {
    AddCellFunc<R>(std::move(name), std::function<R(std::string_view, const ParseParms&)>(fn));
  }
  // A cell function only record type T offers (exactly T, not types derived from it).
  template <class T, class R>
  void AddRecordCellFunc(std::string name, std::function<R(T& record, std::string_view data, const ParseParms& parms)> fn) {
    AddCell(std::move(name), typeid(T), typeid(R), std::any(std::move(fn)));
  }

  // A line function of record type T taking `N` string arguments.
  template <class T, class R, class... A>
  void AddLineFunc(std::string name, R (*fn)(A...)) {
    static_assert((std::is_convertible_v<std::string_view, A> && ...), "line functions take strings");
    AddRecordLineFunc<T>(std::move(name), [fn](T&, A... args) { return fn(args...); });
  }
  // The same for a function that also gets the record (and fills it itself).
  template <class T, class F>
  void AddRecordLineFunc(std::string name, F fn) {
    AddRecordLineFuncImpl<T>(std::move(name), std::function(fn));
  }

  // The cell function `name` with result R that record type T offers: its
  // own if it has one, else the one every record type offers; both empty
  // when there is none. Kept apart so a column calls the function it found
  // without a further wrapper.
  template <class T, class R>
  struct CellFuncMatch {
    std::function<R(T&, std::string_view, const ParseParms&)> own;
    std::function<R(std::string_view, const ParseParms&)> shared;
    explicit operator bool() const { return own || shared; }
  };
  template <class T, class R>
  CellFuncMatch<T, R> FindCellFuncMatch(std::string_view name) const {
    CellFuncMatch<T, R> m;
    std::shared_lock lock(mutex_);
    auto it = cell_.find(std::string(name));
    if (it == cell_.end()) return m;
    for (const auto& e : it->second) {
      if (e.record == typeid(T) && e.result == typeid(R)) {
        m.own = *std::any_cast<std::function<R(T&, std::string_view, const ParseParms&)>>(&e.fn);
        return m;
      }
    }
    for (const auto& e : it->second) {
      if (e.record == typeid(void) && e.result == typeid(R)) {
        m.shared = *std::any_cast<std::function<R(std::string_view, const ParseParms&)>>(&e.fn);
        return m;
      }
    }
    return m;
  }
  // The result types of the cell functions named `name` that record type
  // `record` offers (for the message when none fits the field).
  std::vector<std::type_index> CellFuncResults(std::string_view name, std::type_index record) const;

  // A copy: a registration under the same name may replace the entry while
  // a worker still calls it.
  template <class T>
  std::optional<LineFunc<T>> FindLineFunc(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto it = line_.find(Key(typeid(T), name));
    if (it == line_.end()) return std::nullopt;
    return *std::any_cast<LineFunc<T>>(&it->second);
  }

 private:
  ParseFuncRegistry();

  struct CellEntry {
    std::type_index record;
    std::type_index result;
    std::any fn;
  };

  static std::string Key(std::type_index record, std::string_view name);
  void AddCell(std::string name, std::type_index record, std::type_index result, std::any fn);

  template <class T, class R, class... A>
  void AddRecordLineFuncImpl(std::string name, std::function<R(T&, A...)> fn) {
    LineFunc<T> entry;
    entry.arity = sizeof...(A);
    entry.call = [fn](T& record, std::span<const std::string_view> args) -> std::any {
      return Invoke(fn, record, args, std::index_sequence_for<A...>{});
    };
    std::unique_lock lock(mutex_);
    line_.insert_or_assign(Key(typeid(T), name), std::any(std::move(entry)));
  }
  template <class T, class R, class... A, std::size_t... I>
  static std::any Invoke(const std::function<R(T&, A...)>& fn, T& record, std::span<const std::string_view> args,
                         std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      fn(record, std::remove_cvref_t<A>(args[I])...);
      return {};
    } else {
      return std::any(fn(record, std::remove_cvref_t<A>(args[I])...));
    }
  }

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::vector<CellEntry>> cell_;
  std::unordered_map<std::string, std::any> line_;
};

// Adds functions from a static object's constructor, for code that keeps its
// registrations beside its record type. The object must sit in a source file
// the program links for another reason (a static library drops files that
// nothing references); otherwise register from an init function.
struct ParseFuncRegistrar {
  template <class F>
  explicit ParseFuncRegistrar(F&& add) {
    add(ParseFuncRegistry::instance());
  }
};

}  // namespace ostrel
