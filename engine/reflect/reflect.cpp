/*
 * Carries data between JSON text and objects described by a FieldTable. Text is parsed into a
 * value, ReadOver hands each member that has a matching field to that field's reader, and Write
 * collects the fields into a value that is serialized compactly or indented. A JsonPath goes along
 * with the reads so that an error can name its place in the data. Problems in JSON text or values
 * are thrown as FormatError, rejected field values and writes to read-only fields as
 * ArgumentError.
 */
#include "engine/reflect/reflect.h"

#include <cmath>
#include <string>

#include "engine/reflect/field_table.h"
#include "engine/reflect/json.h"

namespace engine {

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Folds only A to Z, without the C locale, so the result is the same on every machine and the
// bytes of non-ASCII UTF-8 characters must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string JsonPath::ToString() const {
  // Collect the chain root first.
  const JsonPath* chain[64];
  int n = 0;
  // The walk goes from the innermost part outwards, so the loop below runs backwards. On a chain
  // of more than 64 nodes it is the parts nearest the root that are dropped.
  for (const JsonPath* p = this; p && n < 64; p = p->parent) {
    // A node with neither index nor key, such as a bare root, adds nothing to the text.
    if (p->index >= 0 || !p->key.empty()) chain[n++] = p;
  }
  std::string out;
  for (int i = n - 1; i >= 0; --i) {
    const JsonPath* p = chain[i];
    if (p->index >= 0) {
      out += '[';
      out += std::to_string(p->index);
      out += ']';
    } else {
      // Only a key that follows something gets a dot: key items, index 2 and key name give
      // items[2].name.
      if (!out.empty()) out += '.';
      out.append(p->key);
    }
  }
  return out;
}

void ThrowJsonError(const JsonPath& at, std::string_view problem) {
  std::string path = at.ToString();
  std::string msg;
  if (!path.empty()) {
    msg = "field '" + path + "': ";
  }
  msg.append(problem);
  throw FormatError(msg);
}

boost::json::value ParseJson(std::string_view text) {
  // The library's default of 32 levels is about 15 nested game objects in a
  // scene file (an object and its "children" list per level): UI trees go deeper.
  boost::json::parse_options options;
  options.max_depth = 512;
  boost::json::stream_parser parser({}, options);
  boost::json::error_code ec;
  std::size_t used = parser.write(text.data(), text.size(), ec);
  // Text that merely stops too early, such as an unclosed array, is an error only once finish is
  // called; the offset reported is then the length of the text.
  if (!ec) parser.finish(ec);
  if (ec) {
    throw FormatError("invalid JSON at offset " + std::to_string(used) + ": " + ec.message());
  }
  return parser.release();
}

namespace {

// Children go one level deeper than their container and the closing bracket returns to the
// container's own level. With an indent of 2, a member of the top object starts after 2 spaces and
// an item of an array in it after 4.
void WriteIndented(std::string& out, const boost::json::value& v, int indent, int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(std::size_t(indent * d), ' ');
  };
  if (v.is_object() && !v.get_object().empty()) {
    out += '{';
    bool first = true;
    for (const auto& kv : v.get_object()) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      // The key is serialized as a JSON string to get its quotes and escapes.
      out += boost::json::serialize(boost::json::value(kv.key()));
      out += ": ";
      WriteIndented(out, kv.value(), indent, depth + 1);
    }
    newline(depth);
    out += '}';
  } else if (v.is_array() && !v.get_array().empty()) {
    out += '[';
    bool first = true;
    for (const auto& item : v.get_array()) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      WriteIndented(out, item, indent, depth + 1);
    }
    newline(depth);
    out += ']';
  } else {
    // Scalars end up here, and so do empty containers, which stay on one line as {} or [].
    out += boost::json::serialize(v);
  }
}

}  // namespace

std::string WriteJson(const boost::json::value& value, int indent) {
  if (indent <= 0) return boost::json::serialize(value);
  std::string out;
  WriteIndented(out, value, indent, 0);
  return out;
}

namespace json_detail {

const char* KindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "number";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  return "value";
}

void Expected(const JsonPath& at, std::string_view what, const boost::json::value& got) {
  std::string msg = "expected ";
  msg.append(what);
  msg += ", got ";
  msg += KindName(got);
  ThrowJsonError(at, msg);
}

// Goes through the shortest decimal text that reads back as the same float. Widening 0.1f directly
// would write 0.10000000149011612; its text is 0.1, which parses to the double that prints as 0.1.
double FloatForJson(float f) {
  if (!std::isfinite(f)) return double(f);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace json_detail

const char* FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool: return "bool";
    case FieldKind::Integer: return "integer";
    case FieldKind::Float: return "float";
    case FieldKind::String: return "string";
    case FieldKind::Enum: return "enum";
    case FieldKind::Optional: return "optional";
    case FieldKind::Array: return "array";
    case FieldKind::Map: return "map";
    case FieldKind::Vector: return "vector";
    case FieldKind::Quaternion: return "quaternion";
    case FieldKind::Object: return "object";
    case FieldKind::Custom: return "custom";
  }
  return "?";
}

const FieldTable& FieldTable::Empty() {
  static const FieldTable empty;
  return empty;
}

const FieldInfo* FieldTable::Find(std::string_view name) const {
  for (const FieldInfo& f : fields_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The table drives the loop, not the JSON: a field the JSON lacks keeps its present value, and a
// member no field is named after is ignored. Fields are set one by one, so when a reader throws,
// those before it have already changed.
void FieldTable::ReadOver(void* object, const boost::json::value& json, const JsonPath& at) const {
  if (!json.is_object()) json_detail::Expected(at, "object", json);
  const auto& o = json.get_object();
  for (const FieldInfo& f : fields_) {
    if (const auto* v = o.if_contains(boost::json::string_view(f.name.data(), f.name.size()))) {
      f.read(object, *v, at);
    }
  }
}

boost::json::value FieldTable::Write(const void* object) const {
  boost::json::object o;
  for (const FieldInfo& f : fields_) o[boost::json::string_view(f.name.data(), f.name.size())] = f.write(object);
  return o;
}

// A field of the same name is replaced where it stands, which keeps names unique and leaves the
// order of reading and writing as it was.
void FieldTable::AddProperty(const FieldInfo& info) {
  for (FieldInfo& f : fields_) {
    if (f.name == info.name) {
      f = info;
      return;
    }
  }
  fields_.push_back(info);
}

namespace field_detail {

namespace {
const char* ValueKindName(const FieldValue& v) {
  // The numbers are positions in the FieldValue variant, so a change to the order of its
  // alternatives has to be made here too.
  switch (v.index()) {
    case 0: return "nothing";
    case 1: return "boolean";
    case 2:
    case 3: return "number";
    default: return "string";
  }
}
}  // namespace

void ThrowFieldValue(std::string_view field, std::string_view expected, const FieldValue& got) {
  std::string msg = "field '";
  msg.append(field).append("': expected ").append(expected).append(", got ").append(ValueKindName(got));
  // Integers and strings are shown with their value, as in: expected boolean, got number 3. Other
  // kinds are only named.
  if (const auto* i = std::get_if<std::int64_t>(&got)) msg.append(" ").append(std::to_string(*i));
  if (const auto* s = std::get_if<std::string>(&got)) msg.append(" \"").append(*s).append("\"");
  throw ArgumentError(msg);
}

void ThrowReadOnly(std::string_view field) {
  throw ArgumentError("field '" + std::string(field) + "' is read-only");
}

}  // namespace field_detail

// False means only that no field has this name; a value the reader rejects leaves as its
// exception.
bool FieldTable::Set(void* object, std::string_view name, const boost::json::value& json) const {
  const FieldInfo* f = Find(name);
  if (!f) return false;
  f->read(object, json, JsonPath{});
  return true;
}

}  // namespace engine
