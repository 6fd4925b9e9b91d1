/*
 * Checks the conversion between described C++ types and JSON, and the FieldTable that reaches the
 * same fields by name through a void pointer. The rt types at the top supply one field for each
 * kind of value, and the tests send them to text and back, read partial documents over existing
 * objects, and compare the exact error messages. The last tests cover properties, where reads and
 * writes run through accessor functions, and scalar access without JSON. Field names in JSON are
 * the member names given to the Boost.Describe macros.
 */
#include "engine/reflect/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reflect/field_table.h"

namespace rt {

enum class Mode { Off, Slow, Fast };
BOOST_DESCRIBE_ENUM(Mode, Off, Slow, Fast)

struct Inner {
  // The defaults are neither zero nor empty, so a test can tell a field that was left alone from
  // one that was cleared.
  int a = 1;
  std::string b = "keep";
};
BOOST_DESCRIBE_STRUCT(Inner, (), (a, b))

struct Settings {
  // A new field must also be added to the describe list below, to Filled and ExpectSame, and to
  // the two checks that expect 17 fields.
  bool enabled = false;
  std::int8_t small = 0;
  std::uint16_t port = 0;
  std::int64_t big = 0;
  std::uint64_t ubig = 0;
  float ratio = 0.5f;
  double precise = 0;
  std::string name;
  Mode mode = Mode::Off;
  Inner inner;
  std::vector<Inner> list;
  std::array<int, 3> triple{};
  std::map<std::string, std::vector<int>> groups;
  std::map<int, Mode> modes;
  std::optional<int> maybe;
  glm::vec3 pos{0.0f};
  // glm takes w first in this constructor, so this is the identity rotation.
  glm::quat rot{1, 0, 0, 0};
};
BOOST_DESCRIBE_STRUCT(Settings, (),
                      (enabled, small, port, big, ubig, ratio, precise, name, mode, inner, list, triple, groups,
                       modes, maybe, pos, rot))

struct Derived : Inner {
  int extra = 0;
};
BOOST_DESCRIBE_STRUCT(Derived, (Inner), (extra))

class Hidden {
 public:
  int visible = 0;
  int hidden() const { return hidden_; }

 private:
  int hidden_ = 5;
  // Stands inside the class because it needs access to the private member. The four lists are
  // bases, public, protected and private members.
  BOOST_DESCRIBE_CLASS(Hidden, (), (visible), (), (hidden_))
};

// Kept in its own text form through JsonTraits.
struct Money {
  long cents = 0;
};
struct Wallet {
  Money cash;
};
BOOST_DESCRIBE_STRUCT(Wallet, (), (cash))

struct Plain {
  // Left without a description on purpose of the checks that IsDescribed is false and that its
  // field table is empty.
  int x = 0;
};

}  // namespace rt

// Replaces the field-by-field form for Money with a string of whole units: "12" reads as 1200
// cents, and 1200 cents are written as "12". The specialization has to come before the first use
// that would instantiate the general template.
template <>
struct engine::JsonTraits<rt::Money> {
  static void Read(const boost::json::value& v, rt::Money& out, const engine::JsonPath& at) {
    // The path is passed along so that the error can name the field that holds the money.
    if (!v.is_string()) engine::ThrowJsonError(at, "expected money text");
    out.cents = std::stol(std::string(v.get_string().c_str())) * 100;
  }
  static boost::json::value Write(const rt::Money& m) { return boost::json::value(std::to_string(m.cents / 100)); }
};

namespace {

using engine::FromJson;
using engine::ReadOverJson;
using engine::ToJson;

// Gives every field a value that differs from its default, so a field lost in the round trip
// cannot pass unnoticed. Several sit at the edge of their type, such as -128 for the int8 and
// 65535 for the uint16.
rt::Settings Filled() {
  rt::Settings s;
  s.enabled = true;
  s.small = -128;
  s.port = 65535;
  s.big = 9007199254740993;  // not exact as a double
  // The largest uint64, which does not fit in a signed 64-bit number and so has to be carried as
  // unsigned.
  s.ubig = 18446744073709551615ull;
  s.ratio = 0.1f;
  s.precise = 1.0 / 3;
  s.name = "n\xC3\xA4me \"quoted\"";
  s.mode = rt::Mode::Fast;
  s.inner = {7, "x"};
  s.list = {{1, "one"}, {2, "two"}};
  s.triple = {3, 4, 5};
  // The group with an empty list must survive as an entry and not be dropped.
  s.groups = {{"g", {1, 2}}, {"empty", {}}};
  s.modes = {{2, rt::Mode::Slow}};
  s.maybe = 42;
  s.pos = {1.5f, -2, 0.25f};
  s.rot = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
  return s;
}

void ExpectSame(const rt::Settings& a, const rt::Settings& b) {
  EXPECT_EQ(a.enabled, b.enabled);
  EXPECT_EQ(a.small, b.small);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.big, b.big);
  EXPECT_EQ(a.ubig, b.ubig);
  EXPECT_EQ(a.ratio, b.ratio);
  EXPECT_EQ(a.precise, b.precise);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.inner.a, b.inner.a);
  EXPECT_EQ(a.inner.b, b.inner.b);
  // Stops this function on a size mismatch, because the loop below indexes both lists by the size
  // of the first.
  ASSERT_EQ(a.list.size(), b.list.size());
  for (std::size_t i = 0; i < a.list.size(); ++i) EXPECT_EQ(a.list[i].b, b.list[i].b);
  EXPECT_EQ(a.triple, b.triple);
  EXPECT_EQ(a.groups, b.groups);
  EXPECT_EQ(a.modes, b.modes);
  EXPECT_EQ(a.maybe, b.maybe);
  EXPECT_EQ(a.pos, b.pos);
  EXPECT_EQ(a.rot, b.rot);
}

TEST(Json, RoundTripKeepsEveryField) {
  rt::Settings s = Filled();
  std::string text = ToJson(s);
  ExpectSame(FromJson<rt::Settings>(text), s);
  // The indented form has to read back to the same values as the compact one.
  ExpectSame(FromJson<rt::Settings>(ToJson(s, 2)), s);

  // The written forms content authors see.
  boost::json::value v = engine::ParseJson(text);
  // Widened to a double, 0.1f is about 0.10000000149. The short text shows that a float is written
  // with the digits it needs and not with those of the double.
  EXPECT_EQ(boost::json::serialize(v.at("ratio")), "1E-1");
  EXPECT_EQ(v.at("mode").as_string(), "Fast");
  EXPECT_EQ(boost::json::serialize(v.at("pos")), R"({"x":1.5E0,"y":-2E0,"z":2.5E-1})");
  EXPECT_EQ(v.at("rot").at("w").as_double(), 0.5);
  // JSON keys are strings, so the integer key 2 of the map becomes "2".
  EXPECT_EQ(v.at("modes").at("2").as_string(), "Slow");
  EXPECT_EQ(v.at("big").as_int64(), 9007199254740993);
  // An empty optional is written as null and not left out.
  EXPECT_TRUE(engine::ParseJson(ToJson(rt::Settings{})).at("maybe").is_null());
}

TEST(Json, ReadOverKeepsMissingFieldsAndIgnoresUnknownKeys) {
  rt::Settings s;
  s.name = "orig";
  s.list = {{9, "old"}};
  s.maybe = 3;
  s.pos = {1, 2, 3};
  // Reading over an object is a merge. Nested objects and vectors given as objects change in the
  // named parts alone: "inner" keeps b, and pos goes from 1, 2, 3 to 1, 20, 3. A null clears the
  // optional.
  ReadOverJson(R"({"inner": {"a": 7}, "unknown": {"deep": [1, {"x": null}]}, "port": 8080,
                   "list": [{"a": 5}], "maybe": null, "pos": {"y": 20}, "rot": [0, 1, 0, 0],
                   "precise": 2, "small": 3.0})",
               s);
  EXPECT_EQ(s.inner.a, 7);
  EXPECT_EQ(s.inner.b, "keep");
  EXPECT_EQ(s.name, "orig");
  EXPECT_EQ(s.port, 8080);
  ASSERT_EQ(s.list.size(), 1u);  // arrays are replaced, their elements start from defaults
  EXPECT_EQ(s.list[0].a, 5);
  EXPECT_EQ(s.list[0].b, "keep");
  EXPECT_FALSE(s.maybe.has_value());
  EXPECT_EQ(s.pos, glm::vec3(1, 20, 3));
  // The constructor takes w first, so the JSON array 0, 1, 0, 0 with y = 1 matches quat(0, 0, 1,
  // 0).
  EXPECT_EQ(s.rot, glm::quat(0, 0, 1, 0));  // arrays are x, y, z, w
  // Numbers cross between the integer and decimal forms when nothing is lost: 2 fills a double and
  // 3.0 fills an int8. The next test shows 1.5 refused for an integer.
  EXPECT_EQ(s.precise, 2.0);
  EXPECT_EQ(s.small, 3);
}

TEST(Json, MismatchNamesTheFieldPath) {
  // The messages are compared in full. Paths join members with dots and list positions with
  // brackets counted from 0, so the second element of "list" is list[1]. A whole number that does
  // not fit gives "out of range", while a fraction gives "expected integer". An error at the top
  // level has no field part.
  struct Row {
    const char* json;
    const char* message;
  } rows[] = {
      {R"({"inner": {"a": "x"}})", "field 'inner.a': expected integer, got string"},
      {R"({"list": [{"a": 1}, {"b": 3}]})", "field 'list[1].b': expected string, got number"},
      {R"({"groups": {"g": [1, "x"]}})", "field 'groups.g[1]': expected integer, got string"},
      {R"({"small": 300})", "field 'small': number 300 out of range"},
      {R"({"port": -1})", "field 'port': number -1 out of range"},
      {R"({"ubig": -1})", "field 'ubig': number -1 out of range"},
      {R"({"port": 1.5})", "field 'port': expected integer, got 1.5E0"},
      {R"({"enabled": 1})", "field 'enabled': expected boolean, got number"},
      {R"({"name": null})", "field 'name': expected string, got null"},
      {R"({"mode": "Medium"})", "field 'mode': unknown name \"Medium\""},
      {R"({"mode": true})", "field 'mode': expected name or number, got boolean"},
      {R"({"triple": [1, 2]})", "field 'triple': expected an array of 3 elements"},
      {R"({"pos": [1, 2]})", "field 'pos': expected an array of 3 numbers"},
      {R"({"pos": {"x": "1"}})", "field 'pos.x': expected number, got string"},
      {R"({"modes": {"two": "Slow"}})", "field 'modes.two': expected an integer key"},
      {R"({"inner": []})", "field 'inner': expected object, got array"},
      {R"([1])", "expected object, got array"},
  };
  for (const Row& r : rows) {
    // A new object for each row, since a failed read may already have changed some fields.
    rt::Settings s;
    try {
      ReadOverJson(r.json, s);
      ADD_FAILURE() << "no error for " << r.json;
    } catch (const engine::FormatError& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.json;
    }
  }
  try {
    FromJson<rt::Settings>(R"({"name": "x",)");
    ADD_FAILURE();
  } catch (const engine::FormatError& e) {
    // The text is 13 characters long, so offset 13 is its end, where the next key was expected.
    // Just the start is compared, leaving the remaining wording open.
    EXPECT_EQ(std::string(e.what()).rfind("invalid JSON at offset 13", 0), 0u) << e.what();
  }
}

TEST(Json, EnumsByNameOrNumber) {
  EXPECT_EQ(FromJson<rt::Settings>(R"({"mode": "Slow"})").mode, rt::Mode::Slow);
  // Names match without regard to case, and numbers go by the enumerator's value, so 2 is Fast.
  EXPECT_EQ(FromJson<rt::Settings>(R"({"mode": "fast"})").mode, rt::Mode::Fast);
  EXPECT_EQ(FromJson<rt::Settings>(R"({"mode": 2})").mode, rt::Mode::Fast);
  // A value without a name is written as its number and read back as such.
  rt::Settings s;
  s.mode = static_cast<rt::Mode>(7);
  EXPECT_EQ(FromJson<rt::Settings>(ToJson(s)).mode, static_cast<rt::Mode>(7));
  EXPECT_EQ(engine::EnumName(rt::Mode::Slow), "Slow");
  // A value without a name gives an empty string and not an error.
  EXPECT_EQ(engine::EnumName(static_cast<rt::Mode>(7)), "");
  rt::Mode m{};
  EXPECT_FALSE(engine::EnumFromName("Medium", m));
}

TEST(Json, BasesPrivateFieldsAndCustomTraits) {
  // Base class fields sit on the same level as the derived ones, with no nested object, and are
  // written before them.
  rt::Derived d = FromJson<rt::Derived>(R"({"a": 4, "extra": 6})");
  EXPECT_EQ(d.a, 4);
  EXPECT_EQ(d.b, "keep");
  EXPECT_EQ(d.extra, 6);
  EXPECT_EQ(ToJson(d), R"({"a":4,"b":"keep","extra":6})");

  // A private member is read under its own name, trailing underscore included.
  rt::Hidden h = FromJson<rt::Hidden>(R"({"visible": 1, "hidden_": 9})");
  EXPECT_EQ(h.hidden(), 9);

  rt::Wallet w = FromJson<rt::Wallet>(R"({"cash": "12"})");
  EXPECT_EQ(w.cash.cents, 1200);
  EXPECT_EQ(ToJson(w), R"({"cash":"12"})");
}

TEST(Reflect, ForEachFieldVisitsInDeclarationOrder) {
  rt::Derived d;
  std::vector<std::string> names;
  // The visitor receives each field by reference, so it can change the object: a goes from 1 to
  // 101 and extra from 0 to 100. The type check removes the reference first, as decltype(field) is
  // a reference type and would not equal int.
  engine::ForEachField(d, [&](std::string_view name, auto& field) {
    names.emplace_back(name);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, int>) field += 100;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "extra"}));
  EXPECT_EQ(d.a, 101);
  EXPECT_EQ(d.extra, 100);
  static_assert(engine::FieldCount<rt::Settings>() == 17);
  static_assert(!engine::IsDescribed<rt::Plain>);
}

TEST(FieldTable, SetsFieldsByNameOnAnErasedObject) {
  const engine::FieldTable& table = engine::FieldTable::Of<rt::Settings>();
  ASSERT_EQ(table.fields().size(), 17u);
  const engine::FieldInfo* port = table.Find("port");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->kind, engine::FieldKind::Integer);
  EXPECT_EQ(table.Find("pos")->kind, engine::FieldKind::Vector);
  EXPECT_EQ(table.Find("inner")->kind, engine::FieldKind::Object);
  EXPECT_EQ(table.Find("nope"), nullptr);

  rt::Settings s;
  // From here the type is known to the table alone. The pointer must lead to an object of the type
  // the table was made for.
  void* erased = &s;
  EXPECT_TRUE(table.Set(erased, "name", boost::json::value("set")));
  // An unknown name makes Set return false, and ReadOver below skips the unknown "other"; neither
  // throws.
  EXPECT_FALSE(table.Set(erased, "nope", boost::json::value(1)));
  table.ReadOver(erased, engine::ParseJson(R"({"port": 99, "inner": {"b": "in"}, "other": 1})"));
  EXPECT_EQ(s.name, "set");
  EXPECT_EQ(s.port, 99);
  EXPECT_EQ(s.inner.b, "in");
  EXPECT_EQ(s.inner.a, 1);
  // Get hands out a pointer into the object when the requested type is exactly the field's own.
  // Asking for int on this uint16 field gives null, although the value would fit.
  ASSERT_NE(port->Get<std::uint16_t>(erased), nullptr);
  *port->Get<std::uint16_t>(erased) = 7;
  EXPECT_EQ(s.port, 7);
  EXPECT_EQ(port->Get<int>(erased), nullptr);
  EXPECT_EQ(table.Write(erased), engine::ToJsonValue(s));

  try {
    // Errors raised through the table carry the same full path as those from ReadOverJson.
    table.ReadOver(erased, engine::ParseJson(R"({"list": [{"a": false}]})"));
    ADD_FAILURE();
  } catch (const engine::FormatError& e) {
    EXPECT_STREQ(e.what(), "field 'list[0].a': expected integer, got boolean");
  }
  // A type without a description gets an empty table and still compiles.
  EXPECT_TRUE(engine::FieldTable::Of<rt::Plain>().fields().empty());
  // One table per type.
  EXPECT_EQ(&engine::FieldTable::Of<rt::Settings>(), &table);
}

// A value clamped by its setter, a read-only one, and a plain field.
class Dial {
 public:
  float level = 0;
  int sets = 0;
  rt::Mode mode = rt::Mode::Off;
  // Limits the value to the range 0 to 1 and counts the calls, so the test can tell a write
  // through the setter from one straight into the field.
  void SetLevel(float v) {
    level = v < 0 ? 0 : v > 1 ? 1 : v;
    ++sets;
  }
  int steps() const { return int(level * 10); }
  // Lists the properties at compile time. "level" has the name of a described field and takes over
  // its place, while "steps" has no setter, which makes it read-only.
  static constexpr auto DescribeProperties() {
    return std::tuple<engine::Property<"level", &Dial::level, &Dial::SetLevel>,
                      engine::Property<"steps", &Dial::steps>>{};
  }
  BOOST_DESCRIBE_CLASS(Dial, (), (level, sets, mode), (), ())
};

TEST(FieldTable, PropertiesGoThroughTheirAccessors) {
  const engine::FieldTable& table = engine::FieldTable::Of<Dial>();
  std::vector<std::string> names;
  for (const auto& f : table.fields()) names.emplace_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"level", "sets", "mode", "steps"})) << "a property takes its field's place";
  const engine::FieldInfo& level = *table.Find("level");
  EXPECT_TRUE(level.isProperty());
  EXPECT_EQ(level.kind, engine::FieldKind::Float);

  Dial d;
  table.ReadOver(&d, engine::ParseJson(R"({"level": 3.5})"));
  EXPECT_EQ(d.level, 1.0f) << "data goes through the setter";
  // SetValue converts, here from a double to the float the setter takes. Store, used next, insists
  // on the exact type.
  level.SetValue(&d, -2.0);
  EXPECT_EQ(d.level, 0.0f);
  EXPECT_TRUE(level.Store(&d, 0.5f));
  // One call each from ReadOver, SetValue and Store. The later Store with a double is refused.
  EXPECT_EQ(d.sets, 3);
  float out = 0;
  EXPECT_TRUE(level.Load(&d, out));
  EXPECT_EQ(out, 0.5f);
  EXPECT_FALSE(level.Store(&d, 0.5)) << "a double is not the property's type";
  EXPECT_EQ(level.Get<float>(&d), nullptr) << "a property has no storage";
  // Read-only properties are written out too: a level of 0.5 gives int(0.5 * 10) = 5.
  EXPECT_EQ(table.Write(&d).at("steps").as_int64(), 5);

  const engine::FieldInfo& steps = *table.Find("steps");
  EXPECT_FALSE(steps.isWritable());
  EXPECT_EQ(std::get<std::int64_t>(steps.GetValue(&d)), 5);
  // Writing a read-only property fails either way, but the error type differs: ArgumentError for a
  // direct call and FormatError when the value came from JSON.
  EXPECT_THROW(steps.SetValue(&d, std::int64_t(1)), engine::ArgumentError);
  EXPECT_THROW(table.ReadOver(&d, engine::ParseJson(R"({"steps": 1})")), engine::FormatError);
}

TEST(FieldTable, ScalarValuesWithoutJson) {
  const engine::FieldTable& table = engine::FieldTable::Of<rt::Settings>();
  rt::Settings s;
  struct Case {
    const char* field;
    engine::FieldValue value;
    engine::FieldValue readBack;  // monostate: refused with ArgumentError
  };
  // The value read back may have another form than the one put in. A port of 8080.0 returns as the
  // integer 8080, a ratio of 2 as 2.0, and the mode "fast" as its number 2. Booleans do not accept
  // numbers, and 128 is one too many for an int8. Empty braces give the monostate that stands for
  // a refusal.
  const Case cases[] = {
      {"enabled", true, true},
      {"enabled", std::int64_t(1), {}},
      {"small", std::int64_t(-128), std::int64_t(-128)},
      {"small", std::int64_t(128), {}},
      {"port", 8080.0, std::int64_t(8080)},
      {"port", 1.5, {}},
      {"port", std::int64_t(-1), {}},
      {"ratio", std::int64_t(2), 2.0},
      {"ratio", std::string("x"), {}},
      {"name", std::string("n"), std::string("n")},
      {"mode", std::string("fast"), std::int64_t(2)},
      {"mode", std::string("Turbo"), {}},
      {"mode", std::int64_t(1), std::int64_t(1)},
      {"pos", 1.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const engine::FieldInfo* f = table.Find(c.field);
    ASSERT_NE(f, nullptr);
    if (std::holds_alternative<std::monostate>(c.readBack)) {
      EXPECT_THROW(f->SetValue(&s, c.value), engine::ArgumentError);
    } else {
      f->SetValue(&s, c.value);
      EXPECT_EQ(f->GetValue(&s), c.readBack);
    }
  }
  // Index 0 is monostate, the empty alternative.
  EXPECT_EQ(table.Find("pos")->GetValue(&s).index(), 0u) << "no scalar form for a vector";
  try {
    table.Find("port")->SetValue(&s, std::string("eighty"));
    ADD_FAILURE();
  } catch (const engine::ArgumentError& e) {
    // This message quotes the rejected text, while the JSON reader's message for a wrong type
    // stops at "got string".
    EXPECT_STREQ(e.what(), "field 'port': expected integer, got string \"eighty\"");
  }
}

}  // namespace
