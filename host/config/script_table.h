#pragma once
// A table of the game's own, read for the scripts without a record type: the
// header types each column, every data line becomes a record. Scripts load
// one by name (ostrel.Tables.Load("Levels")) from the configuration bundle,
// decrypted like the game-wide tables.
//
// Column types, the first piece of a column's settings cell (letter case
// aside): int, long, short, byte (and unsigned ones) read integers; float,
// double, number read numbers; bool reads 0/1/true/false; anything else is
// text. A ParseFunc of the standard ones gives a list (ParseIntList,
// ParseSerialIntList, ParseFloatList, ParseStringList), a map
// (ParseMapVariables, and the weight tables: key to weight) or
// {bundle=, asset=} (ParseABAsset). An ID column reads integers, and keys
// the records.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

struct ScriptEntry;

struct ScriptValue {
  enum class Kind { Nil, Integer, Number, Boolean, Text, List, Map };
  Kind kind = Kind::Nil;
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<ScriptValue> list;
  // An entry type of its own: a std::pair of the type being defined is
  // refused by clang's standard-library checks.
  std::vector<ScriptEntry> map;
};

struct ScriptEntry {
  ScriptEntry(std::string k, ScriptValue v) : key(std::move(k)), value(std::move(v)) {}
  std::string key;
  ScriptValue value;
};

class ScriptTable {
 public:
  struct Column {
    std::string name;
    std::string type;      // the settings cell's first piece, lower case
    std::string function;  // the ParseFunc's name, or ""
    std::vector<std::string> params;
  };

  // Throws engine::FormatError "LINE:CELL: problem" (line of the text,
  // both from 1) for a bad header or cell.
  static ScriptTable Parse(std::string_view text);
  // Every problem of the text, one "LINE:CELL: problem" each (pack's check).
  static std::vector<std::string> Check(std::string_view text);

  // The named table of the configuration bundle (or of the loader's folder
  // in file mode), plain or decrypted as the loader reads tables. Throws
  // engine::Error naming the table.
  static ScriptTable Load(const std::string& name);

  const std::vector<Column>& columns() const { return columns_; }
  // One record per data line: the cells by column.
  const std::vector<std::vector<ScriptValue>>& rows() const { return rows_; }
  // The column holding the records' keys (named "ID"), or -1.
  int idColumn() const { return id_column_; }

 private:
  void Read(std::string_view text, std::vector<std::string>* problems);

  std::vector<Column> columns_;
  std::vector<std::vector<ScriptValue>> rows_;
  int id_column_ = -1;
};

}  // namespace ostrel
