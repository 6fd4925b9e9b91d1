#pragma once
// Horizontal tables: line 0 names the columns, line 1 holds their settings,
// every further line is one record, keyed by its ID. Comment lines ("#...")
// and blank lines are not counted. The per-line steps are overridable and can
// be handed to another object (parse_strategy). Errors end the load at once
// and are thrown out of Load/LoadString (the loaders then clear the table):
// a table with no names line, repeated column names, a settings line that
// reads as data, an empty or repeated ID, a missing or extra non-empty cell.
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "host/config/config.h"
#include "host/config/config_utils.h"
#include "host/config/file_line_reader.h"
#include "host/config/header.h"
#include "host/core/log_system.h"

namespace ostrel {

// What the loaders drive, whatever the record type.
class IConfigParser {
 public:
  virtual ~IConfigParser() = default;
  // Forget what was parsed, so a new load starts afresh.
  virtual void Clear() = 0;
  virtual void Load(const std::string& path, TextEncoding encode = TextEncoding::UTF8) = 0;
  virtual void LoadString(std::string_view content, TextEncoding encode = TextEncoding::UTF8) = 0;
};

class IConfigParseStrategy {
 public:
  virtual ~IConfigParseStrategy() = default;
  virtual bool IsComment(std::string_view str) = 0;
  virtual bool IsHeader(int line, std::string_view str) = 0;
  virtual void ParseHeader(int line, std::string_view str) = 0;
  virtual void ParseData(int line, std::string_view str) = 0;
  virtual void OnParseComplete() = 0;
};

// A cell that does not convert; says which, for messages that point at it.
class TableCellError : public engine::FormatError {
 public:
  TableCellError(const std::string& message, std::size_t column, std::string columnName, std::string value,
                 std::string problem)
      : engine::FormatError(message),
        column(column),
        columnName(std::move(columnName)),
        value(std::move(value)),
        problem(std::move(problem)) {}
  std::size_t column;  // from 0
  std::string columnName, value, problem;
};

namespace parser_detail {
[[noreturn]] void ThrowCellError(std::string_view name, std::string_view value, std::string_view line, int row,
                                 std::size_t col, const std::exception& cause);
[[noreturn]] void ThrowMissingCell(std::string_view name, std::string_view line, int row, std::size_t col,
                                   std::size_t cells);
[[noreturn]] void ThrowDuplicateId(int id, int row, std::string_view line);
[[noreturn]] void ThrowExtraSetting(std::size_t col, std::size_t columns);
[[noreturn]] void ThrowExtraCell(std::string_view line, int row, std::size_t col, std::size_t columns);
[[noreturn]] void ThrowRepeatedColumn(std::string_view name, std::size_t first, std::size_t col);
[[noreturn]] void ThrowSettingsAsData(std::string_view cell, std::size_t col);
[[noreturn]] void ThrowNoNames();
// The ID column's settings cell holds an integer: a data row, not settings.
bool LooksLikeId(std::string_view cell);
void LogNotFound(const std::string& typeName, int id);
}  // namespace parser_detail

// On its own cache lines: every data line updates the map and the line count,
// and parsers side by side may load on different threads.
template <class T>
class alignas(64) ConfigParser : public FileLineReader, public IConfigParser, public IConfigParseStrategy {
  static_assert(std::is_base_of_v<Config, T>, "a horizontal table's record derives from Config");

 public:
  using Record = T;
  using DataMap = std::map<int, std::shared_ptr<T>>;

  ConfigParser() : parse_strategy_(this) {}

  // Null ignores every line. The strategy must outlive the loads.
  void set_parse_strategy(IConfigParseStrategy* strategy) { parse_strategy_ = strategy; }
  // Set before loading.
  void set_spliter(char spliter) { spliter_ = spliter; }

  const std::vector<Header<T>>& GetHeads() const { return m_Head; }
  // The live map, not a copy.
  DataMap& GetDatas() { return m_Datas; }
  const DataMap& GetDatas() const { return m_Datas; }

  // The record with that ID, or null after logging "not find config ...".
  std::shared_ptr<T> GetData(int id) const {
    auto it = m_Datas.find(id);
    if (it != m_Datas.end()) return it->second;
    parser_detail::LogNotFound(TypeName<T>(), id);
    return nullptr;
  }

  void Load(const std::string& path, TextEncoding encode = TextEncoding::UTF8) override {
    FileLineReader::Load(path, encode);
  }
  void LoadString(std::string_view content, TextEncoding encode = TextEncoding::UTF8) override {
    FileLineReader::LoadString(content, encode);
  }

  void Clear() override {
    line_ = -1;
    id_column_ = kNoColumn;
    m_Head.clear();
    m_Datas.clear();
  }

  // The file name without folder and extension.
  static std::string ParseTableName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    std::size_t end = dot == std::string_view::npos || dot < start ? path.size() : dot;
    return std::string(path.substr(start, end - start));
  }

  void HandleLine(std::string_view str) override {
    FileLineReader::HandleLine(str);
    if (!parse_strategy_ || parse_strategy_->IsComment(str)) return;
    if (str.empty()) return;  // blank lines carry nothing
    ++line_;
    if (parse_strategy_->IsHeader(line_, str)) {
      parse_strategy_->ParseHeader(line_, str);
    } else {
      parse_strategy_->ParseData(line_, str);
    }
  }

  void OnReadComplete() override {
    FileLineReader::OnReadComplete();
    if (parse_strategy_) parse_strategy_->OnParseComplete();
  }

  bool IsComment(std::string_view str) override { return !str.empty() && str[0] == '#'; }
  bool IsHeader(int line, std::string_view) override { return line < 2; }

  void ParseHeader(int line, std::string_view str) override {
    ConfigUtils::Split(str, spliter_, cells_);
    if (line == 0) {
      for (std::size_t i = 0; i < cells_.size(); ++i) {
        for (std::size_t j = 0; j < m_Head.size(); ++j)
          if (m_Head[j].Name == cells_[i]) parser_detail::ThrowRepeatedColumn(cells_[i], j, i);
        if (cells_[i] == "ID") id_column_ = i;
        Header<T> h;
        h.Name.assign(cells_[i]);
        m_Head.push_back(std::move(h));
      }
    } else if (line == 1) {
      if (id_column_ < cells_.size() && parser_detail::LooksLikeId(cells_[id_column_]))
        parser_detail::ThrowSettingsAsData(cells_[id_column_], id_column_);
      for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (i >= m_Head.size()) parser_detail::ThrowExtraSetting(i, m_Head.size());
        m_Head[i].Init(cells_[i]);
      }
    }
  }

  void ParseData(int line, std::string_view str) override {
    std::shared_ptr<T> record = ParseDataImpl(line, str);
    int id = record->ID;
    typename DataMap::iterator at;
    if (m_Datas.empty() || id > m_Datas.rbegin()->first) {
      // Tables are mostly sorted by ID: appending at the end costs no search.
      at = m_Datas.emplace_hint(m_Datas.end(), id, std::move(record));
    } else {
      auto [it, added] = m_Datas.emplace(id, std::move(record));
      if (!added) parser_detail::ThrowDuplicateId(id, line + 1, str);
      at = it;
    }
    OnAddData(id, at->second);
  }

  // Names without settings are no table: most often an encrypted text read
  // with decryption off, whose one line reads as column names.
  void OnParseComplete() override {
    if (this->line_ < 0) parser_detail::ThrowNoNames();
    if (this->line_ == 0)
      throw engine::FormatError("the table ends after its column names line: no column settings line (an "
                                "encrypted table read as plain text?)");
  }

 protected:
  // Called after each record was added.
  virtual void OnAddData(int /*id*/, const std::shared_ptr<T>& /*data*/) {}

  std::shared_ptr<T> ParseDataImpl(int line, std::string_view str) {
    auto record = std::make_shared<T>();
    const Header<T>* heads = m_Head.data();
    const std::size_t count = m_Head.size();
    // Each cell is converted as soon as it is cut; cells beyond the headers
    // are not cut at all.
    std::size_t i = 0;
    const char* p = str.data();
    const char* const stop = p + str.size();
    while (i < count) {
      const auto* end = p == stop ? nullptr : static_cast<const char*>(std::memchr(p, spliter_, std::size_t(stop - p)));
      std::string_view cell(p, std::size_t((end ? end : stop) - p));
      try {
        // Without its ID a row would take ID 0.
        if (i == id_column_ && cell.empty()) throw engine::FormatError("the ID cell is empty");
        heads[i].ParseData(*record, cell);
      } catch (const std::exception& e) {
        parser_detail::ThrowCellError(heads[i].Name, cell, str, line + 1, i, e);
      }
      ++i;
      if (!end) {
        p = stop;
        break;
      }
      p = end + 1;
      if (i == count) {
        // Cells past the named columns: empty ones (a trailing separator) are
        // padding, anything else is data no column takes.
        for (const char* q = p; q < stop; ++q)
          if (*q != spliter_) parser_detail::ThrowExtraCell(str, line + 1, count, count);
      }
    }
    if (i < count) parser_detail::ThrowMissingCell(heads[i].Name, str, line + 1, i, i);
    return record;
  }

  std::vector<Header<T>> m_Head;
  DataMap m_Datas;
  IConfigParseStrategy* parse_strategy_;
  int line_ = -1;
  char spliter_ = '\t';
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
  std::size_t id_column_ = kNoColumn;  // the column named "ID"

 private:
  std::vector<std::string_view> cells_;  // the header lines' cells
};

}  // namespace ostrel
