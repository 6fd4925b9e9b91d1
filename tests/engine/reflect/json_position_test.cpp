#include "engine/reflect/json_position.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/reflect/json.h"

namespace {

// A scene-like document; the columns below count characters, from 1.
const char* const kDoc =
    "{\"name\": \"Boot\",\n"
    " \"objects\": [\n"
    "  {\"name\": \"Main\", \"components\": [\n"
    "    {\"type\": \"Main\"}, {\"type\": \"MainThred\", \"fields\": {\"x\": \"é\", \"speed\": \"fast\"}}]}\n"
    " ]}\n";

TEST(JsonPosition, MessagesOfTheReadersPointAtTheirValue) {
  struct Case {
    const char* message;
    const char* at;  // "" when the place cannot be found
  } cases[] = {
      {"field 'objects[0].components[1].type': unknown component type \"MainThred\"",
       "4:32: unknown component type \"MainThred\""},
      // A value of the wrong kind names its field too; "é" is one column.
      {"field 'objects[0].components[1].fields.speed': expected number, got string",
       "4:75: expected number, got string (field 'objects[0].components[1].fields.speed')"},
      // An unknown key points at the key.
      {"field 'objects[0].components[1].fields': unknown key \"x\": Main has no field of that name",
       "4:56: unknown key \"x\": Main has no field of that name"},
      {"field 'objects[0]': unknown key \"name\"", "3:4: unknown key \"name\""},
      {"the scene has no name", "1:1: the scene has no name"},
      {"field 'objects[3].type': unknown component type \"X\"", ""},
      {"field 'nowhere': expected number, got string", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::JsonMessageAt(kDoc, c.message), c.at) << c.message;
}

TEST(JsonPosition, InvalidJsonAndFileMessages) {
  const std::string text = "{\n  \"a\": [1, 2,\n";
  std::string message;
  try {
    engine::ParseJson(text);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(engine::JsonMessageAt(text, message).rfind("3:1: invalid JSON: ", 0), 0u) << message;
  // "SOURCE: message" gains the position; other messages stay as they are.
  EXPECT_EQ(engine::WithJsonPosition("Boot.scene", kDoc,
                                     "Boot.scene: field 'objects[0].components[1].type': unknown component type \"MainThred\""),
            "Boot.scene:4:32: unknown component type \"MainThred\"");
  EXPECT_EQ(engine::WithJsonPosition("Boot.scene", kDoc, "Other.scene: field 'name': x"), "Other.scene: field 'name': x");
  EXPECT_EQ(engine::WithJsonPosition("Boot.scene", kDoc, "Boot.scene: field 'objects[9]': x"),
            "Boot.scene: field 'objects[9]': x");
  // A byte-order mark takes no column.
  EXPECT_EQ(engine::JsonMessageAt("\xEF\xBB\xBF{\"a\": true}", "field 'a': expected number, got boolean"),
            "1:7: expected number, got boolean (field 'a')");
}

}  // namespace
