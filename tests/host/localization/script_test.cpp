/*
 * Runs Lua scripts against the localization bindings and checks their effect on both sides,
 * through values read back from Lua and through the engine's own objects. One test follows a
 * single script state from English to German and back, then clears the languages. The script's
 * globals loc, greeting and kept live on between the DoString calls, so each step builds on the
 * one before.
 */
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/ui/text.h"
#include "host/localization/local_components.h"
#include "lua/lua.h"
#include "tests/host/localization/l10n_fixture.h"

namespace ostrel {
namespace {

class LocalizationScriptTest : public testing::L10nFixture {};

TEST_F(LocalizationScriptTest, ScriptsReadTextsSwitchLanguagesAndDriveLocalizedComponents) {
  WriteLanguages({{"en", ""}, {"de", ""}});
  WriteTexts("en", {{"HI", "Hello {0}"}, {"FLAG", "ChildEn"}});
  WriteTexts("de", {{"HI", "Hallo {0}"}, {"FLAG", "ChildDe"}});
  Load();
  RegisterLocalComponents();
  // The scripts look objects up by name and components by type name, so these names must match the
  // strings in the Lua code.
  engine::GameObject* label = engine::GameObject::Create("Label");
  label->AddComponent<engine::Text>();
  label->AddComponent<LocalText>();
  engine::GameObject* box = engine::GameObject::Create("Box");
  engine::GameObject* en = engine::GameObject::Create("ChildEn", box->transform());
  engine::GameObject* de = engine::GameObject::Create("ChildDe", box->transform());
  box->AddComponent<LocalChild>();

  lua::LuaEnv env;
  env.DoString(R"(
    loc = ostrel.Localization.instance
    ids = {}
    for i, l in ipairs(loc.languages) do ids[i] = l.ID end
    greeting = ostrel.LocalString("HI", {"Ana"})
    local text = engine.GameObject.Find("Label"):GetComponent("LocalText")
    text:Format("HI", {7})
    engine.GameObject.Find("Box"):GetComponent("LocalChild").Key = "FLAG"
  )");
  // The languages come back in the order in which the list was written.
  EXPECT_EQ(env.Eval<std::string>("return table.concat(ids, ',')"), "en,de");
  // The string object holds the key and its arguments and looks the text up on each ToString. That
  // is why the same object answers "Hallo Ana" after the switch.
  EXPECT_EQ(env.Eval<std::string>("return greeting:ToString()"), "Hello Ana");
  // No frame has been stepped, so Format writes to the label during the script call.
  EXPECT_EQ(label->GetComponent<engine::Text>()->text, "Hello 7");
  EXPECT_TRUE(en->activeSelf());

  env.DoString("loc:ChangeLanguage('de')");
  EXPECT_EQ(env.Eval<std::string>("return loc.activeLanguage.ID"), "de");
  EXPECT_EQ(env.Eval<std::string>("return greeting:ToString()"), "Hallo Ana");
  EXPECT_EQ(env.Eval<std::string>("return loc:GetText('HI')"), "Hallo {0}");
  EXPECT_EQ(env.Eval<std::string>("return loc:GetLocalAssetPath('ui/shop')"), "ui/shop_de");
  EXPECT_EQ(label->GetComponent<engine::Text>()->text, "Hallo 7");
  EXPECT_FALSE(en->activeSelf());
  EXPECT_TRUE(de->activeSelf());

  // Setting the active language is a real change, heard by the components.
  env.DoString("loc.activeLanguage = loc:GetLanguage('en')");
  EXPECT_EQ(env.Eval<std::string>("return loc.activeLanguageId"), "en");
  EXPECT_EQ(label->GetComponent<engine::Text>()->text, "Hello 7");
  // A language a script kept outlives the set it came from.
  env.DoString("kept = loc.activeLanguage");
  ostrel::Localization::instance().ClearLanguages();
  // (unloaded with the set: it answers with the key)
  EXPECT_EQ(env.Eval<std::string>("return kept.ID .. ' ' .. kept:GetText('HI')"), "en HI");
  EXPECT_FALSE(env.Eval<bool>("return loc.activeLanguage ~= nil"));
}

}  // namespace
}  // namespace ostrel
