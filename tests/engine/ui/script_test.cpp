/*
 * Runs Lua chunks against the engine's UI, input, tween, material and render texture bindings, and
 * checks the effects from C++. A chunk leaves its results in Lua globals, which the tests read
 * back with Eval or GetGlobal, sometimes after stepping the application so that tweens or touch
 * phases move on. Calls that should be refused are wrapped in pcall, so a failure arrives as a
 * false value instead of ending the chunk. Tests that add UI components register them before
 * running a script.
 */
#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "engine/base/log.h"
#include "engine/ui/graphics.h"
#include "engine/tween/tween.h"
#include "engine/ui/text.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_components.h"
#include "lua/lua.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine {
namespace {

using testing::UITest;

TEST_F(UITest, ScriptsBuildUIDriveItWithPointerEventsAndTweenIt) {
  RegisterUIComponents();
  ostrel::lua::LuaEnv env;
  // The press and release happen inside the chunk, before the application is stepped, so the new
  // button must already be hit with its size and position as just set. The handler is added before
  // the press, and the point (510, 400) has to lie on the button.
  env.DoString(R"(
    local canvas = engine.GameObject.Find("Canvas")
    local go = engine.GameObject("Button", canvas.transform)
    rt = go:AddComponent("UIRect")
    rt.sizeDelta = engine.Vector2(100, 50)
    rt.anchoredPosition = engine.Vector2(10, 0)
    go:AddComponent("Image").color = engine.Color(1, 0, 0, 0.5)
    local button = go:AddComponent("Button")
    clicks = 0
    button.onClick:Add(function() clicks = clicks + 1 end)
    engine.EventSystem.PointerDown(engine.Vector2(510, 400))
    engine.EventSystem.PointerUp(engine.Vector2(510, 400))
    over = engine.EventSystem.IsPointerOverUI(engine.Vector2(510, 400))
    done = false
    tween = engine.Tweens.AnchorPos(rt, engine.Vector2(110, 0), 1)
      :SetEase(engine.Ease.Linear)
      :OnComplete(function() done = true end)
    seq = engine.Tweens.Sequence()
      :AppendInterval(0.25)
      :AppendCallback(function() called = engine.Time.time end)
  )");
  EXPECT_EQ(env.Eval<int>("return clicks"), 1);
  EXPECT_TRUE(env.Eval<bool>("return over"));
  EXPECT_FLOAT_EQ(env.Eval<float>("return rt.size.x"), 100);
  app.Step(0.5f);
  // Linear from 10 to 110 over one second: half way is 10 + 0.5 * 100 = 60.
  EXPECT_NEAR(env.Eval<float>("return rt.anchoredPosition.x"), 60, 1e-3f);
  EXPECT_FALSE(env.Eval<bool>("return done"));
  // The interval ends at 0.25 s, but the callback runs in the frame that passes it and so reads
  // that frame's time, 0.5.
  EXPECT_NEAR(env.Eval<float>("return called"), 0.5f, 1e-5f);
  // Brings the total to 1.1 s, past the tween's one second: OnComplete has run and the tween is no
  // longer active.
  app.Step(0.6f);
  EXPECT_TRUE(env.Eval<bool>("return done"));
  EXPECT_FALSE(env.Eval<bool>("return tween:IsActive()"));
  // Bad names are errors the script can catch.
  EXPECT_FALSE(env.Eval<bool>("return (pcall(function() tween:SetEase('Wobble') end))"));
}

TEST_F(UITest, ScriptsSetTheAssetsAGraphicShows) {
  RegisterUIComponents();
  // The shared pointers are declared before the Lua environment, so they are released after it and
  // the assets outlive the script's references to them.
  auto sprite = std::make_shared<Sprite>("icon", Rect{0, 0, 8, 8});
  auto texture = std::make_shared<Texture2D>("page", 8, 8, "");
  auto font = std::make_shared<Font>("serif", "");
  ostrel::lua::LuaEnv env;
  env.SetGlobal("sprite", Ref<Sprite>(sprite.get()));
  env.SetGlobal("texture", Ref<Texture2D>(texture.get()));
  env.SetGlobal("font", Ref<Font>(font.get()));
  env.DoString(R"(
    local canvas = engine.GameObject.Find("Canvas")
    local go = engine.GameObject("Icon", canvas.transform)
    go:AddComponent("UIRect")
    image = go:AddComponent("Image")
    image.sprite = sprite
    image.type = engine.Image.Type.Sliced
    raw = engine.GameObject("Page", canvas.transform):AddComponent("RawImage")
    raw.texture = texture
    text = engine.GameObject("Label", canvas.transform):AddComponent("Text")
    text.font, text.fontSize, text.alignment = font, 30, engine.Text.Anchor.MiddleCenter
    cleared = pcall(function() image.sprite = nil end)
  )");
  auto* image = env.GetGlobal<Image*>("image");
  // The script set the sprite and then assigned nil, which is allowed and clears it.
  EXPECT_EQ(image->sprite.get(), nullptr);
  EXPECT_TRUE(env.Eval<bool>("return cleared"));
  EXPECT_EQ(image->type, ImageType::Sliced);
  EXPECT_EQ(env.GetGlobal<RawImage*>("raw")->texture.get(), texture.get());
  auto* text = env.GetGlobal<Text*>("text");
  EXPECT_EQ(text->font.get(), font.get());
  EXPECT_EQ(text->fontSize, 30);
  EXPECT_EQ(text->alignment, TextAnchor::MiddleCenter);
  // Assigning after the clear works again, and the script gets back an asset whose name it can
  // read.
  EXPECT_EQ(env.Eval<std::string>("image.sprite = sprite; return image.sprite.name"), "icon");
  // A wrong kind of asset is an error the script can catch.
  EXPECT_FALSE(env.Eval<bool>("return (pcall(function() image.sprite = texture end))"));
}

TEST_F(UITest, ScriptsReadTouches) {
  ostrel::lua::LuaEnv env;
  auto& events = EventSystem::current();
  events.TouchDown(0, {100, 200});
  events.TouchDown(1, {300, 400});
  // The step separates the presses from the move. Finger 0, untouched since, then reads as
  // Stationary, while finger 1 reads as Moved with a delta of 310 - 300 = 10.
  app.Step(0.016f);
  events.TouchMove(1, {310, 400});
  // GetTouch counts from 0, so with two fingers down index 1 is the last valid one and index 2
  // raises an error.
  env.DoString(R"(
    count = engine.Input.touchCount
    local t = engine.Input.GetTouch(1)
    finger, x, dx = t.fingerId, t.position.x, t.deltaPosition.x
    moved = t.phase == engine.Input.TouchPhase.Moved
    still = engine.Input.GetTouch(0).phase == engine.Input.TouchPhase.Stationary
    missing = pcall(engine.Input.GetTouch, 2)
  )");
  EXPECT_EQ(env.Eval<int>("return count"), 2);
  EXPECT_EQ(env.Eval<int>("return finger"), 1);
  EXPECT_FLOAT_EQ(env.Eval<float>("return x"), 310);
  EXPECT_FLOAT_EQ(env.Eval<float>("return dx"), 10);
  EXPECT_TRUE(env.Eval<bool>("return moved"));
  EXPECT_TRUE(env.Eval<bool>("return still"));
  EXPECT_FALSE(env.Eval<bool>("return missing"));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Scripts find shaders by name, make and copy materials, set their values
// and give them to graphics; a graphic's own material is made on first read.
TEST_F(UITest, ScriptsDriveMaterialsAndShaders) {
  RegisterUIComponents();
  std::vector<std::string> errors;
  // The sink gets views of the text, so the lines are copied into errors. It also refers to that
  // local vector and must be removed before the vector goes away.
  Log::SetSink([&](LogType type, std::string_view text, std::string_view) {
    if (type == LogType::Error) errors.emplace_back(text);
  });
  ostrel::lua::LuaEnv env;
  // The image's material is read before one is assigned, which yields one using the default UI
  // shader. The copy is taken while the value is 0.75 and then changed to 0.25, so reading 0.75
  // back through the image shows that the two are independent.
  env.DoString(R"(
    local go = engine.GameObject("Icy", engine.GameObject.Find("Canvas").transform)
    go:AddComponent("UIRect")
    img = go:AddComponent("Image")
    own = img.material
    ownShader = own.shader.name
    local ice = engine.Material(engine.Shader.Find("Effects/Freeze"))
    ice:SetFloat("_xiosan", 0.75)
    copy = engine.Material(ice)
    copy:SetFloat("_xiosan", 0.25)
    img.material = ice
    xiosan = img.material:GetFloat("_xiosan")
    copied = copy:GetFloat("_xiosan")
    iceDefault = ice:GetColor("_IceColor").b
    missing = engine.Shader.Find("No/Such Shader")
    missingAgain = engine.Shader.Find("No/Such Shader")
    supported = missing.isSupported
    badValue = pcall(function() ice:SetFloat("_xiosan", "lots") end)
  )");
  // Restored ahead of the checks, since a failed ASSERT_EQ returns from the test at once and would
  // leave the sink pointing at a dead vector.
  Log::ResetSink();
  EXPECT_EQ(env.Eval<std::string>("return ownShader"), "UI/Default");
  EXPECT_FLOAT_EQ(env.Eval<float>("return xiosan"), 0.75f);
  EXPECT_FLOAT_EQ(env.Eval<float>("return copied"), 0.25f) << "a copy keeps its own values";
  EXPECT_FLOAT_EQ(env.Eval<float>("return iceDefault"), 1.0f) << "an unset property reads the shader's default";
  // An unknown name gives an unsupported shader object rather than nil, and asking again returns
  // the same one.
  EXPECT_TRUE(env.Eval<bool>("return rawequal(missing, missingAgain)"));
  EXPECT_FALSE(env.Eval<bool>("return supported"));
  EXPECT_FALSE(env.Eval<bool>("return badValue"));
  // Asserted, not just expected, because the next line reads errors[0]. The wrongly typed SetFloat
  // must raise a Lua error without adding a line here.
  ASSERT_EQ(errors.size(), 1u) << "one line for an unknown shader, however often it is asked for";
  EXPECT_NE(errors[0].find("'No/Such Shader'"), std::string::npos) << errors[0];
}

// Scripts make render textures, point cameras at them and copy between
// them; sizes out of range and copies onto the source are refused. (Without
// a renderer nothing is drawn, but every call is checked.)
TEST_F(UITest, ScriptsUseRenderTexturesAndCopies) {
  RegisterUIComponents();
  ostrel::lua::LuaEnv env;
  // The counter is a running total that other tests may have raised, so only the difference is
  // checked.
  const auto before = Graphics::blitCount();
  env.DoString(R"(
    local eye = engine.GameObject("Eye"):AddComponent("Camera")
    rt = engine.RenderTexture(64, 32)
    local other = engine.RenderTexture(64, 32, 24)
    eye.targetTexture = rt
    eye:Render()
    renders = 1
    local blur = engine.Material(engine.Shader.Find("UI/UI-BlurImage"))
    blur:SetFloat("_Size", 0.8)
    engine.Graphics.Blit(rt, other, blur)
    engine.Graphics.Blit(other, rt)
    w, depth = rt.width, other.depth
    tooBig = pcall(function() return engine.RenderTexture(9000, 10) end)
    ontoItself = pcall(function() engine.Graphics.Blit(rt, rt) end)
    badDepth = pcall(function() return engine.RenderTexture(8, 8, 7) end)
    same = rawequal(eye.targetTexture, rt)
  )");
  // Three blits are requested, but the one from rt onto itself is refused before it is counted.
  EXPECT_EQ(Graphics::blitCount() - before, 2u);
  EXPECT_EQ(env.Eval<int>("return w"), 64);
  // The optional third argument is the depth: 24 is accepted, while 7 is refused, as is a width of
  // 9000.
  EXPECT_EQ(env.Eval<int>("return depth"), 24);
  EXPECT_FALSE(env.Eval<bool>("return tooBig"));
  EXPECT_FALSE(env.Eval<bool>("return ontoItself"));
  EXPECT_FALSE(env.Eval<bool>("return badDepth"));
  // Reading the property back gives the very same Lua object, so scripts can compare textures by
  // identity.
  EXPECT_TRUE(env.Eval<bool>("return same"));
}

}  // namespace
}  // namespace engine
