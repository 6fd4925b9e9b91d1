#pragma once
// Vertical tables fill the fields of one record, one field per line: the key
// column names the field, the function column may name a line function, and
// the values start at the data column. Errors are logged line by line and
// the load goes on; a line too short to reach the function column
// (std::out_of_range) and a plain or function key set a second time
// (FormatError) throw out of the load, and a load that throws changes
// nothing: the record and its static fields are put back as they were.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/config/config_parser.h"
#include "host/config/record_fields.h"

namespace ostrel {

namespace vertical_detail {
void LogError(const std::string& text);
[[noreturn]] void ThrowShortLine(std::string_view line, std::size_t cells, int column);
// Bools read as in horizontal tables: "0", "1", "true" or "false" (any
// case); anything else is no bool (nullopt).
std::optional<bool> VerticalBool(std::string_view value);
[[noreturn]] void ThrowRepeatedKey(std::string_view key, int line, int first);
}  // namespace vertical_detail

template <class T>
class VerticalConfigParser : public FileLineReader, public IConfigParser {
 public:
  // The record is filled in place, so fields that no line names keep their values. obj must not be
  // null, since HandleLine dereferences it for each line it parses.
  VerticalConfigParser(std::shared_ptr<T> obj, int ignorelines, char spliter = '\t')
      : spliter_(spliter), data_(std::move(obj)), ignore_lines_(ignorelines) {}

  // Set before loading.
  void SetColumn(int key, int func, int dataStart) {
    key_index_ = key;
    func_index_ = func;
    data_index_ = dataStart;
  }

  // Keeps the record and the line count: skipped lines are skipped only in
  // the first load.
  void Clear() override {}

  // Keys may repeat across loads (a later text overrides), not within one.
  void Load(const std::string& path, TextEncoding encode = TextEncoding::UTF8) override {
    Whole([&] { FileLineReader::Load(path, encode); });
  }
  void LoadString(std::string_view content, TextEncoding encode = TextEncoding::UTF8) override {
    Whole([&] { FileLineReader::LoadString(content, encode); });
  }

  // A '#' line returns before the count, so it uses up none of the ignored lines: with
  // ignore_lines_ at 2, the lines "#x", "a", "b", "c" leave only "c" to parse. An empty line
  // arriving here does count.
  void HandleLine(std::string_view str) override {
    FileLineReader::HandleLine(str);
    if (!str.empty() && str[0] == '#') return;
    ++line_;
    if (line_ <= ignore_lines_) return;
    ParseDataImpl(*data_, str);
  }

  const std::shared_ptr<T>& data() const { return data_; }
  // Lines the loads so far logged as faulty, and the first such message.
  std::size_t errorCount() const { return error_count_; }
  const std::string& firstError() const { return first_error_; }

 private:
  // Runs one load; when it throws, the values it set are put back, so a
  // failed table never leaves half its fields set.
  template <class Fn>
  void Whole(Fn&& load) {
    key_lines_.clear();
    std::optional<T> record;
    if constexpr (std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) record.emplace(*data_);
    const auto statics = RecordFields<T>::Of().statics();
    std::vector<std::any> saved;
    saved.reserve(statics.size());
    for (const auto& f : statics) saved.push_back(f.get(*data_));
    const int line = line_;
    try {
      load();
    } catch (...) {
      if constexpr (std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) *data_ = *record;
      for (std::size_t i = 0; i < statics.size(); ++i) statics[i].store(*data_, saved[i]);
      line_ = line;
      throw;
    }
  }

  void LogError(const std::string& text) {
    if (error_count_++ == 0) first_error_ = text;
    vertical_detail::LogError(text);
  }

  // These look at the key's ending, not at the field's type: a key "ItemList" takes the filler
  // route whatever type a field of that name has.
  static bool IsStruct(std::string_view s) { return s.ends_with("Struct"); }
  static bool IsList(std::string_view s) { return s.ends_with("List"); }

  void ParseDataImpl(T& o, std::string_view str) {
    if (str.empty()) return;
    ConfigUtils::Split(str, spliter_, cells_);
    int reach = std::max(key_index_, func_index_);
    if (reach < 0 || std::size_t(reach) >= cells_.size()) vertical_detail::ThrowShortLine(str, cells_.size(), reach);
    std::string key(cells_[std::size_t(key_index_)]);
    std::string_view func = cells_[std::size_t(func_index_)];
    std::span<const std::string_view> values;
    if (data_index_ >= 0 && std::size_t(data_index_) < cells_.size())
      values = std::span<const std::string_view>(cells_).subspan(std::size_t(data_index_));

    const bool filler = func.empty() && (IsStruct(key) || IsList(key));
    if (!filler && (!func.empty() || !values.empty())) {
      // A second line for a field would silently win over the first.
      auto [it, added] = key_lines_.try_emplace(key, line_);
      if (!added) vertical_detail::ThrowRepeatedKey(key, line_, it->second);
    }
    if (!func.empty()) {
      ConvertWithFunc(o, key, func, values);
    } else if (IsStruct(key) || IsList(key)) {
      InvokeFiller(o, key, str, values);
    } else {
      ConvertNoramlFiled(o, key, values);
    }
  }

  bool ConvertWithFunc(T& o, const std::string& key, std::string_view func, std::span<const std::string_view> values) {
    const auto fn = ParseFuncRegistry::instance().FindLineFunc<T>(func);
    if (!fn) {
      LogError("ConvertWithFunc failed! not find parse function " + std::string(func) + " with key " + key);
      return false;
    }
    try {
      if (values.size() != fn->arity) {
        throw engine::ArgumentError(std::string(func) + " takes " + std::to_string(fn->arity) + " values, the line has " +
                                    std::to_string(values.size()));
      }
      std::any result = fn->call(o, values);
      const FieldBinding<T>* field = RecordFields<T>::Of().FindAny(key);
      if (!field) throw engine::NotFoundError("config struct which not find property " + key);
      if (!field->store(o, result)) {
        throw engine::ArgumentError(std::string(func) + " does not give a " + TypeNameOf(*field->type) + " for field " + key);
      }
      return true;
    } catch (const std::exception& e) {
      LogError("converter filed " + key + " from func " + std::string(func) + " failed! detail:" + e.what());
      return false;
    }
  }

  void InvokeFiller(T& o, const std::string& key, std::string_view line, std::span<const std::string_view> values) {
    std::string name = "Parse" + key;
    const auto fn = ParseFuncRegistry::instance().FindLineFunc<T>(name);
    if (!fn) {
      LogError("struct which not find parser " + name);
      return;
    }
    try {
      if (values.size() != fn->arity) {
        throw engine::ArgumentError(name + " takes " + std::to_string(fn->arity) + " values, the line has " +
                                    std::to_string(values.size()));
      }
      fn->call(o, values);
    } catch (const std::exception& e) {
      std::string detail = IsStruct(key) ? engine::DescribeException(e) : std::string(e.what());
      LogError("invoke " + name + " failed! row:" + std::string(line) + "\n" + detail);
    }
  }

  void ConvertNoramlFiled(T& o, const std::string& key, std::span<const std::string_view> values) {
    if (values.empty()) return;
    std::string_view value = values[0];
    const FieldBinding<T>* field = RecordFields<T>::Of().FindAny(key);
    if (!field) {
      LogError("config struct which not find property " + key);
      return;
    }
    if (field->isBool) {
      if (const std::optional<bool> b = vertical_detail::VerticalBool(value)) {
        field->setBool(o, *b);
      } else {
        LogError("converter filed " + key + " from value " + std::string(value) +
                                  " failed! detail:not a bool (0, 1, true or false)");
      }
      return;
    }
    try {
      field->convert(o, value);
    } catch (const std::exception& e) {
      LogError("converter filed " + key + " from value " + std::string(value) + " failed! detail:" + e.what());
    }
  }

  char spliter_;
  int key_index_ = 0;
  int func_index_ = 2;
  int data_index_ = 3;
  std::shared_ptr<T> data_;
  int ignore_lines_;
  int line_ = 0;
  std::vector<std::string_view> cells_;
  std::map<std::string, int, std::less<>> key_lines_;
  std::size_t error_count_ = 0;
  std::string first_error_;  // field keys set so far, with their line
};

}  // namespace ostrel
