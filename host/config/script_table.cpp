/*
 * Turns tab-separated table text into typed rows and hands them to Lua as nested tables. Load
 * fetches the text from a folder or a bundle and gives it to Parse, which runs Read on a fresh
 * table; Check runs the same Read but gathers the problems instead of stopping at the first. Read
 * needs the names line and then the settings line before data, because Convert picks each cell's
 * reading from the column they describe. For scripts, Tables.Load wraps the parsed table in
 * Records, whose function builds the Lua value through Push.
 */
#include "host/config/script_table.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "host/config/cell_convert.h"
#include "host/config/config.h"
#include "host/config/config_loader.h"
#include "host/config/config_utils.h"
#include "host/config/header.h"
#include "host/config/table_text.h"
#include "lua/lua.h"

namespace ostrel {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the cast
  // to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The views point into line, so they live only as long as the table text. Empty cells are kept:
// "a\t\tb" gives "a", "", "b", a trailing tab adds an empty last cell, and an empty line gives one
// empty cell.
std::vector<std::string_view> Cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return cells;
}

// All separators of a parse function sit in its first parameter, one character each: with
// params[0] = "|:" index 0 gives '|' and index 1 gives ':'. A missing or too short parameter gives
// the fallback.
char Splitter(const std::vector<std::string>& params, std::size_t index, char fallback) {
  return !params.empty() && params[0].size() > index ? params[0][index] : fallback;
}

ScriptValue Integer(std::int64_t v) {
  ScriptValue s;
  s.kind = ScriptValue::Kind::Integer;
  s.integer = v;
  return s;
}
ScriptValue Number(double v) {
  ScriptValue s;
  s.kind = ScriptValue::Kind::Number;
  s.number = v;
  return s;
}
ScriptValue Text(std::string v) {
  ScriptValue s;
  s.kind = ScriptValue::Kind::Text;
  s.text = std::move(v);
  return s;
}

// Expects a lower-case name, as Read stores it. The width in the name is not kept: every match is
// read into an int64.
bool IsIntegerType(const std::string& t) {
  for (const char* n : {"int", "int8", "int16", "int32", "int64", "long", "short", "byte", "sbyte", "uint", "uint8",
                        "uint16", "uint32", "uint64", "ulong", "ushort", "integer"})
    if (t == n) return true;
  return false;
}
bool IsNumberType(const std::string& t) { return t == "float" || t == "double" || t == "number" || t == "decimal"; }

// A parse function takes precedence over both the ID rule and the column type. Failures are thrown
// without a position; Read catches them and adds line, cell and column name.
ScriptValue Convert(const ScriptTable::Column& c, std::string_view cell, bool isId) {
  const auto& p = c.params;
  if (!c.function.empty()) {
    ScriptValue out;
    out.kind = ScriptValue::Kind::List;
    if (c.function == "ParseIntList") {
      for (int v : ConfigUtils::ParseIntList(cell, Splitter(p, 0, '*'))) out.list.push_back(Integer(v));
    } else if (c.function == "ParseSerialIntList") {
      for (int v : ConfigUtils::ParseSerialIntList(cell, Splitter(p, 0, '*'), Splitter(p, 1, '-')))
        out.list.push_back(Integer(v));
    } else if (c.function == "ParseFloatList") {
      for (float v : ConfigUtils::ParseFloatList(cell, Splitter(p, 0, '*'))) out.list.push_back(Number(v));
    } else if (c.function == "ParseStringList") {
      // The second parameter is the drop flag; only "true", in any letter case, turns it on.
      const bool drop = p.size() > 1 && Lower(p[1]) == "true";
      for (auto& v : ConfigUtils::ParseStringList(cell, Splitter(p, 0, '*'), drop)) out.list.push_back(Text(v));
    } else if (c.function == "ParseMapVariables") {
      out.kind = ScriptValue::Kind::Map;
      for (auto& [k, v] : ConfigUtils::ParseMapVariables(cell, Splitter(p, 0, ','), Splitter(p, 1, '=')))
        out.map.emplace_back(k, Text(v));
    } else if (c.function == "ParseIntWeightTable" || c.function == "ParseStringWeightTable") {
      out.kind = ScriptValue::Kind::Map;
      const char a = Splitter(p, 0, ','), b = Splitter(p, 1, '=');
      if (c.function == "ParseIntWeightTable") {
        auto t = ConfigUtils::ParseIntWeightTable(cell, a, b);
        // Map keys are text, so an integer key 3 becomes "3" and a script has to index with the
        // string, not the number.
        for (int i = 0; i < t.count(); ++i) out.map.emplace_back(std::to_string(t.GetKey(i)), Integer(t.GetWeight(i)));
      } else {
        auto t = ConfigUtils::ParseStringWeightTable(cell, a, b);
        for (int i = 0; i < t.count(); ++i) out.map.emplace_back(t.GetKey(i), Integer(t.GetWeight(i)));
      }
    } else if (c.function == "ParseABAsset") {
      out.kind = ScriptValue::Kind::Map;
      // Splits at the first separator only: "ui/main*Window" gives bundle "ui/main" and asset
      // "Window". Without a separator, find gives npos, so the whole cell is the bundle and the
      // asset is empty text.
      const std::size_t star = cell.find(Splitter(p, 0, '*'));
      out.map.emplace_back("bundle", Text(std::string(cell.substr(0, star))));
      out.map.emplace_back("asset", Text(star == std::string_view::npos ? std::string() : std::string(cell.substr(star + 1))));
    } else {
      throw engine::FormatError("\"" + c.function + "\" is not a parse function script tables offer");
    }
    return out;
  }
  if (isId || IsIntegerType(c.type)) {
    // An empty cell becomes Nil, not 0, so scripts can tell "not given" from zero. Numbers and
    // bools do the same; an empty text cell stays an empty string.
    if (cell.empty()) return {};
    std::int64_t v = 0;
    ConvertCell(cell, v);
    return Integer(v);
  }
  if (IsNumberType(c.type)) {
    if (cell.empty()) return {};
    double v = 0;
    ConvertCell(cell, v);
    return Number(v);
  }
  if (c.type == "bool" || c.type == "boolean") {
    if (cell.empty()) return {};
    ScriptValue s;
    s.kind = ScriptValue::Kind::Boolean;
    if (cell == "0" || cell == "1") s.boolean = cell == "1";  // as the record parsers read bools
    else ConvertCell(cell, s.boolean);
    return s;
  }
  return Text(std::string(cell));
}

std::string Where(int line, std::size_t cell) { return std::to_string(line) + ":" + std::to_string(cell) + ": "; }

}  // namespace

// Fills this table, which must be empty, since columns and rows are only appended. With problems
// null the first fault throws; otherwise faults are collected and reading goes on, so the code
// after each fail call must still work on a partly faulty table.
void ScriptTable::Read(std::string_view text, std::vector<std::string>* problems) {
  auto fail = [&](std::string message) {
    if (!problems) throw engine::FormatError(message);
    problems->push_back(std::move(message));
  };
  // A UTF-8 byte order mark would otherwise become part of the first column's name, and an "ID"
  // there would not be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // lineNo counts every line of the text so that messages match an editor; counted leaves out the
  // '#' lines, so comments may stand before or between the two header lines.
  int lineNo = 0, counted = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // "\r\n" is one line end and is stepped over as two characters; a lone '\r' or '\n' as one.
    // Treating the pair as two ends would yield an empty extra line and shift every reported
    // number. A line end closing the text starts no further line.
    start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    ++lineNo;
    if (!line.empty() && line[0] == '#') continue;
    const auto cells = Cells(line);
    const int which = counted++;
    if (which == 0) {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].empty()) fail(Where(lineNo, i + 1) + "a column without a name");
        for (const auto& c : columns_)
          if (c.name == cells[i]) fail(Where(lineNo, i + 1) + "a second column named \"" + std::string(cells[i]) + "\"");
        // The column is added even after a fault, so later cells keep their index and Check can go
        // on with the settings and data lines.
        columns_.push_back({std::string(cells[i]), "", "", {}});
        // The match is exact, letter case included; a table without such a column keeps -1 and its
        // rows go to Lua as a sequence.
        if (cells[i] == "ID") id_column_ = static_cast<int>(i);
      }
      continue;
    }
    if (which == 1) {
      if (cells.size() > columns_.size())
        fail(Where(lineNo, columns_.size() + 1) + "a settings cell for a column without a name");
      // Settings may be fewer than the columns: those left over keep an empty type and are read as
      // text.
      for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
        std::map<std::string, SpecialFun> settings;
        try {
          header_detail::ParseSpecialMap(cells[i], settings);
        } catch (const std::exception& e) {
          fail(Where(lineNo, i + 1) + e.what());
        }
        // The type is whatever precedes the first '&', or the whole cell when there is none:
        // "INT&..." is stored as "int".
        columns_[i].type = Lower(cells[i].substr(0, cells[i].find('&')));
        if (auto f = settings.find("ParseFunc"); f != settings.end()) {
          columns_[i].function = f->second.name;
          columns_[i].params = f->second.parms;
        }
      }
      continue;
    }
    std::vector<ScriptValue> row;
    row.reserve(columns_.size());
    bool ok = true;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // A short row is refused at its first missing column: two cells under three columns are
      // reported at cell 3. Cells beyond the last column are not looked at.
      if (i >= cells.size()) {
        fail(Where(lineNo, cells.size() + 1) + "the row has " + std::to_string(cells.size()) + " cells; column \"" +
             columns_[i].name + "\" has none");
        ok = false;
        break;
      }
      try {
        row.push_back(Convert(columns_[i], cells[i], static_cast<int>(i) == id_column_));
      } catch (const std::exception& e) {
        fail(Where(lineNo, i + 1) + "column \"" + columns_[i].name + "\": cannot read \"" + std::string(cells[i]) +
             "\": " + e.what());
        ok = false;
        break;
      }
    }
    // Only complete rows may go on: the ID lookup below and Records index a row by column without
    // a bounds check.
    if (!ok) continue;
    if (id_column_ >= 0) {
      const ScriptValue& id = row[static_cast<std::size_t>(id_column_)];
      // Only integer IDs are compared; kind is checked too, because integer is 0 in a value of
      // another kind. The first row with an ID stays and the repeat is left out.
      for (const auto& r : rows_)
        if (id.kind == ScriptValue::Kind::Integer && r[static_cast<std::size_t>(id_column_)].integer == id.integer &&
            r[static_cast<std::size_t>(id_column_)].kind == id.kind) {
          fail(Where(lineNo, static_cast<std::size_t>(id_column_) + 1) + "a second row with ID " +
               std::to_string(id.integer));
          ok = false;
          break;
        }
    }
    if (ok) rows_.push_back(std::move(row));
  }
  if (counted < 2) fail(Where(lineNo < 1 ? 1 : lineNo, 1) + "a table needs a column names line and a settings line");
}

ScriptTable ScriptTable::Parse(std::string_view text) {
  ScriptTable t;
  t.Read(text, nullptr);
  return t;
}

std::vector<std::string> ScriptTable::Check(std::string_view text) {
  ScriptTable t;
  std::vector<std::string> problems;
  t.Read(text, &problems);
  return problems;
}

ScriptTable ScriptTable::Load(const std::string& name) {
  // Names are table names, never paths.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
    throw engine::ArgumentError("not a table name: \"" + name + "\"");
  std::string text;
  if (ConfigLoader::IS_CONFIG_USE_FILE()) {
    std::string path = ConfigLoader::CONFIG_PATH();
    // CONFIG_PATH may come with or without its closing slash; exactly one is put before the name
    // when it lacks one.
    if (!path.empty() && path.back() != '/') path.push_back('/');
    // Binary mode keeps the line ends as stored, which Read handles itself.
    std::ifstream in(path + name + ".txt", std::ios::binary);
    if (!in) throw engine::NotFoundError("no table " + name + " in " + ConfigLoader::CONFIG_PATH());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = std::move(bytes).str();
  } else {
    auto asset = table_text::LoadFromBundle(ConfigLoader::CONFIG_AB_NAME(), name);
    if (!asset) throw engine::NotFoundError("no table " + name + " in bundle " + ConfigLoader::CONFIG_AB_NAME());
    text = ConfigLoader::OpenText(std::move(*asset), name);
  }
  try {
    return Parse(text);
  } catch (const engine::FormatError& e) {
    // Puts the table name before the position, so "5:3: ..." from Levels reads "Levels:5:3: ...".
    throw engine::FormatError(name + ":" + e.what());
  }
}

}  // namespace ostrel

namespace {

// Leaves exactly one value on the Lua stack, whatever the kind; callers count on that for their -2
// and -3 indexes. It recurses for list and map items and reserves no stack space itself.
void Push(lua_State* L, const ostrel::ScriptValue& v) {
  using K = ostrel::ScriptValue::Kind;
  switch (v.kind) {
    case K::Nil: lua_pushnil(L); return;
    case K::Integer: lua_pushinteger(L, static_cast<lua_Integer>(v.integer)); return;
    case K::Number: lua_pushnumber(L, v.number); return;
    case K::Boolean: lua_pushboolean(L, v.boolean); return;
    case K::Text: lua_pushlstring(L, v.text.data(), v.text.size()); return;
    case K::List:
      lua_createtable(L, static_cast<int>(v.list.size()), 0);
      for (std::size_t i = 0; i < v.list.size(); ++i) {
        Push(L, v.list[i]);
        // rawseti pops the item and stores it in the table, then at -2. Lua sequences start at 1,
        // hence i + 1.
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
      }
      return;
    case K::Map:
      lua_createtable(L, 0, static_cast<int>(v.map.size()));
      for (const auto& [k, item] : v.map) {
        lua_pushlstring(L, k.data(), k.size());
        Push(L, item);
        lua_rawset(L, -3);
      }
      return;
  }
}

// Records keyed by their ID (a sequence without an ID column), each a table
// of its columns.
ostrel::lua::AnyValue Records(std::shared_ptr<ostrel::ScriptTable> t) {
  // The function holds its own shared_ptr, so the parsed table lives as long as the function does,
  // even if it runs after Load has returned.
  return ostrel::lua::AnyValue{[t](lua_State* L) {
    // The deepest point takes seven slots: result, record key, record, column name, map table, map
    // key and item. Deeper nesting in ScriptValue would need a larger reserve.
    luaL_checkstack(L, 8, "table records");
    const auto& cols = t->columns();
    // The sizes are only preallocation hints: array slots for a sequence, hash slots for records
    // keyed by ID.
    lua_createtable(L, t->idColumn() < 0 ? static_cast<int>(t->rows().size()) : 0,
                    t->idColumn() < 0 ? 0 : static_cast<int>(t->rows().size()));
    lua_Integer n = 0;
    for (const auto& row : t->rows()) {
      // The key goes on the stack before the record, the order the closing rawset expects with the
      // result table at -3.
      if (t->idColumn() >= 0) Push(L, row[static_cast<std::size_t>(t->idColumn())]);
      else lua_pushinteger(L, ++n);
      lua_createtable(L, 0, static_cast<int>(cols.size()));
      for (std::size_t i = 0; i < cols.size(); ++i) {
        lua_pushlstring(L, cols[i].name.data(), cols[i].name.size());
        Push(L, row[i]);
        // Storing nil in a fresh table adds nothing, so an empty number or bool cell shows up in
        // Lua as an absent field.
        lua_rawset(L, -3);
      }
      lua_rawset(L, -3);
    }
  }};
}

// Empty because the Lua class offers only a static function; the type merely gives Class something
// to register.
struct Tables {};

}  // namespace

OSTREL_SCRIPT_CLASSES(script_tables) {
  ostrel::lua::Class<Tables>("ostrel", "Tables")
      // Tables.Load(name) -> the records; a missing or bad table is a Lua
      // error naming it ("Levels:5:3: column ..."), catchable with pcall.
      .Static("Load", [](std::string name) {
        // Each call reads and parses the table again; nothing is cached here, so scripts should
        // keep the result.
        return Records(std::make_shared<ostrel::ScriptTable>(ostrel::ScriptTable::Load(name)));
      });
}
