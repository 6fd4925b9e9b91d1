/*
 * Writes the source folder of a new game from templates held in this code. NewCommand checks its
 * arguments and the target folder, derives a product name, builds all files in memory as pairs of
 * relative path and text, and only then writes them. Small helpers produce the tables, the random
 * key material and the filtered name. The templates refer to each other by object name, text key,
 * bundle and path, so a rename in one usually needs the same change in another.
 */
#include "apps/ostrel/new_command.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "apps/ostrel/run_options.h"
#include "host/crypto/base64.h"

namespace ostrel::cli {

namespace fs = std::filesystem;

namespace {

const char* const kNewHelp =
    "usage: ostrel new DIR [--name PRODUCT]\n"
    "\n"
    "Writes the source folder of a new game into DIR (which must be new or empty): app.json, the\n"
    "settings asset, the start scene, the first loading screen, one language with its texts, the\n"
    "tables start-up reads and lua/Main.lua, which shows a text. Then:\n"
    "\n"
    "  ostrel pack DIR OUT && ostrel run OUT\n"
    "\n"
    "The script and table key is made new for each game. docs/first-game.md walks from here to a\n"
    "published update.\n"
    "\n"
    "options:\n"
    "  --name PRODUCT   the product name (default: DIR's last part); names the data folder\n"
    "  -h, --help       show this help\n";

// Tab-separated lines, written with real tabs.
std::string Table(std::initializer_list<const char*> lines) {
  // Each '|' turns into a tab, so a cell cannot contain that character. "int|string" comes out as
  // int, a tab, string and a newline; two bars in a row leave an empty cell.
  std::string out;
  for (const char* line : lines) {
    for (const char* c = line; *c; ++c) out += *c == '|' ? '\t' : *c;
    out += '\n';
  }
  return out;
}

// The keys SURE and SKIP are named by the button labels in kLoadingScreen. The doubled backslash
// puts a backslash and an n into the table rather than a line break, which would split the row in
// two.
const char* const kLoadingTexts[][2] = {
    {"UPDATE_CHECK", "Checking for updates..."},
    {"UPDATE_DOWNLOADING", "Downloading game content..."},
    {"GAME_INIT", "Starting the game..."},
    {"UPDATE_CHECK_ERROR", "Could not reach the update server.\\nPlease check your network and try again."},
    {"UPDATE_GETSIZE_ERROR", "Could not get the download size.\\nPlease try again."},
    {"UPDATE_DOWNLOAD_ERROR", "The download failed.\\nPlease try again."},
    {"UPDATE_GAME_REQUIRE", "A new version of the game is required.\\nPlease update it from the store."},
    {"UPDATE_GETSIZE", "The update is {0}.\\nDownload it now?"},
    {"SURE", "OK"},
    {"WAIT_NETWORK", "Waiting for the network..."},
    {"SKIP", "Skip"},
};

// The loading screen's texts; the game's own table adds its first text.
std::string TextTable(const std::string& product) {
  std::string out = "ID\tKeyName\tText\nid\tkey\ttext\n";
  // Ids follow the array order: the eleven loading texts get 1 to 11, and HELLO gets 12 when a
  // product is given. An empty product leaves HELLO out, as in the built-in copy under Resources.
  int id = 1;
  for (const auto& [key, text] : kLoadingTexts) out += std::to_string(id++) + "\t" + key + "\t" + text + "\n";
  if (!product.empty()) out += std::to_string(id++) + "\tHELLO\tHello from " + product + "!\n";
  return out;
}

std::string LanguageTable(const char* folder) {
  // Two header rows and one language, with nine columns in each row. The data row ends in three
  // empty cells: font folder, font and device languages. The folder argument is where Text_en is
  // looked up, InitConfig for the built-in table and config for the packed one.
  return "ID\tKey\tName\tIndex\tTextPath\tTextFile\tFontPath\tFontFile\tForSystemLanguages\n"
         "id\tlanguage id\tname\torder\ttext folder\ttext table\tfont folder\tfont\t"
         "device languages&ParseFunc=ParseIntList-*\n"
         "1\ten\tEnglish\t0\t" + std::string(folder) + "\tText_en\t\t\t\n";
}

std::string RandomBase64(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  // RAND_bytes returns 1 only on success. Anything else must stop here, or the buffer's zeros
  // would be written out as the key.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes for the key");
  return Base64::Encode(b);
}

// JSON string content: the product name is letters, digits, '_', '-', '.', ' '.
std::string ProductNameOf(const std::string& given, const fs::path& dir) {
  std::string name = given;
  // Made absolute first so that "." yields the current folder's name.
  if (name.empty()) name = fs::absolute(dir).lexically_normal().filename().string();
  // A trailing slash leaves filename() empty: for games/demo/ the parent path is games/demo, whose
  // last part is demo.
  if (name.empty()) name = fs::absolute(dir).lexically_normal().parent_path().filename().string();
  std::string out;
  // Dropping everything else, quotes and backslashes included, lets the result go into app.json,
  // the tables and the printed text without escaping. "My Game!" becomes "My Game".
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ') out += c;
  // A name made only of dropped characters, such as "!!!", falls back to MyGame.
  return out.empty() ? std::string("MyGame") : out;
}

// Stored as Resources/Scenes/Main.scene, the path app.json names as "Scenes/Main" without the
// extension. kMainLua looks up the object "Canvas" by name, so the two must agree.
const char* const kScene = R"({
  "name": "Main",
  "objects": [
    {"name": "Main", "components": [
      {"type": "DynamicConfig", "fields": {"isDebugMode": false, "isConfigEncrypt": true}},
      {"type": "ExceptionHandler"},
      {"type": "MainThread"},
      {"type": "Main"}
    ]},
    {"name": "AssetBundleManager", "components": [{"type": "AssetBundleManager"}]},
    {"name": "Canvas", "components": [
      {"type": "Canvas"},
      {"type": "CanvasScaler", "fields": {"uiScaleMode": "ScaleWithScreenSize",
                                          "referenceResolution": [1080, 1920], "matchWidthOrHeight": 1}}
    ]}
  ]
}
)";

// Anchors from 0 to 1 with a zero sizeDelta stretch the window over its whole parent. The Image
// darkens what lies behind it at 60 percent opacity.
const char* const kDebugWindow = R"PREFAB({"name": "DebugWindow",
 "components": [
  {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
  {"type": "Image", "fields": {"color": [0, 0, 0, 0.6]}}
 ]}
)PREFAB";

// Component fields point to other objects by their path from the root, as in
// "FirstLoadingUI/Slider/Fill", so renaming an object means changing those strings too. Texts have
// raycastTarget off, which lets a pointer event over a label reach the button beneath it. The
// buttons are 220 wide with positions 260 apart, leaving a gap of 40 inside the 540 of Btns.
// DescTxt and SizeTxt are 30 high and 30 apart, so together they fill the 60 of Desc.
const char* const kLoadingScreen = R"PREFAB({"name": "FirstLoadingUI",
 "components": [
  {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
  {"type": "ProgressSliderView", "fields": {"slider": "FirstLoadingUI/Slider"}}
 ],
 "children": [
  {"name": "Slider", "components": [
    {"type": "UIRect", "fields": {"anchoredPosition": [0, -300], "sizeDelta": [800, 24]}},
    {"type": "Image", "fields": {"raycastTarget": false, "color": [0.2, 0.23, 0.3, 1]}},
    {"type": "Slider", "fields": {"interactable": false, "fillRect": "FirstLoadingUI/Slider/Fill"}}
   ],
   "children": [
    {"name": "Fill", "components": [
      {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 1], "sizeDelta": [0, 0]}},
      {"type": "Image", "fields": {"raycastTarget": false, "color": [0.25, 0.6, 1, 1]}}
    ]}
  ]},
  {"name": "Desc", "components": [
    {"type": "UIRect", "fields": {"anchoredPosition": [0, -250], "sizeDelta": [800, 60]}}
   ],
   "children": [
    {"name": "DescTxt", "components": [
      {"type": "UIRect", "fields": {"anchoredPosition": [0, 15], "sizeDelta": [800, 30]}},
      {"type": "Text", "fields": {"raycastTarget": false, "alignment": "MiddleCenter", "fontSize": 28, "color": [0.92, 0.94, 1, 1]}},
      {"type": "LocalText"}
    ]},
    {"name": "SizeTxt", "components": [
      {"type": "UIRect", "fields": {"anchoredPosition": [0, -15], "sizeDelta": [800, 30]}},
      {"type": "Text", "fields": {"raycastTarget": false, "alignment": "MiddleCenter", "fontSize": 24, "color": [0.7, 0.75, 0.85, 1]}}
    ]}
  ]},
  {"name": "Alert", "components": [
    {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
    {"type": "Image", "fields": {"color": [0, 0, 0, 0.6]}}
   ],
   "children": [
    {"name": "View", "components": [
      {"type": "UIRect", "fields": {"sizeDelta": [600, 360]}},
      {"type": "Image", "fields": {"color": [0.21, 0.25, 0.34, 1]}}
     ],
     "children": [
      {"name": "ContentLTxt", "components": [
        {"type": "UIRect", "fields": {"anchoredPosition": [0, 60], "sizeDelta": [540, 200]}},
        {"type": "Text", "fields": {"raycastTarget": false, "alignment": "MiddleCenter", "fontSize": 30, "color": [0.95, 0.96, 1, 1]}},
        {"type": "LocalText"}
      ]},
      {"name": "Btns", "components": [
        {"type": "UIRect", "fields": {"anchoredPosition": [0, -120], "sizeDelta": [540, 80]}}
       ],
       "children": [
        {"name": "YesBtn", "components": [
          {"type": "UIRect", "fields": {"anchoredPosition": [-130, 0], "sizeDelta": [220, 64]}},
          {"type": "Image", "fields": {"color": [0.25, 0.6, 1, 1]}},
          {"type": "Button"}
         ],
         "children": [
          {"name": "Label", "components": [
            {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
            {"type": "Text", "fields": {"raycastTarget": false, "alignment": "MiddleCenter", "fontSize": 28, "color": [1, 1, 1, 1]}},
            {"type": "LocalText", "fields": {"key_": "SURE"}}
          ]}
        ]},
        {"name": "SkipBtn", "components": [
          {"type": "UIRect", "fields": {"anchoredPosition": [130, 0], "sizeDelta": [220, 64]}},
          {"type": "Image", "fields": {"color": [0.25, 0.6, 1, 1]}},
          {"type": "Button"}
         ],
         "children": [
          {"name": "Label", "components": [
            {"type": "UIRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
            {"type": "Text", "fields": {"raycastTarget": false, "alignment": "MiddleCenter", "fontSize": 28, "color": [1, 1, 1, 1]}},
            {"type": "LocalText", "fields": {"key_": "SKIP"}}
          ]}
        ]}
      ]}
    ]}
  ]}
 ]}
)PREFAB";

// Written out unchanged as lua/Main.lua, so its Lua comments are meant for the game's author. The
// name FirstLoadingUI must match the root of kLoadingScreen, and HELLO the row that TextTable adds
// for a product. The empty functions at the end give the host's notifications something to call.
const char* const kMainLua = R"(-- The game's entry table. The host requires this module, calls Main:Start()
-- once the loading screen has closed, and Main:Update() every frame after.
Main = { frames = 0 }

function Main:Start()
  local canvas = engine.GameObject.Find('Canvas')
  -- The first loading screen stays in the scene once it closed: hide it.
  local loading = canvas.transform:Find('FirstLoadingUI')
  if loading then loading.gameObject:SetActive(false) end
  local label = engine.GameObject('Hello', canvas.transform)
  local rect = label:AddComponent('UIRect')
  rect.anchorMin = engine.Vector2(0, 0)
  rect.anchorMax = engine.Vector2(1, 1)
  rect.sizeDelta = engine.Vector2(0, 0)
  local text = label:AddComponent('Text')
  text.fontSize = 72
  text.alignment = engine.Text.Anchor.MiddleCenter
  -- The text "HELLO" of tables/Text_en.txt, in the player's language.
  text.text = ostrel.Localization.instance:GetText('HELLO')
  engine.Debug.Log('Main: started')
end

function Main:Update()
  self.frames = self.frames + 1
end

function Main:OnApplicationPause(paused) end
function Main:OnApplicationFocus(focused) end
function Main:OnApplicationQuit() end
function Main:OnEvent(name) end
function Main:Release() end
)";

}  // namespace

int NewCommand(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kNewHelp, stdout);
      return kExitOk;
    }
    if (a == "--name") {
      // Only a missing word is refused; the next one is taken as the name even if it starts with
      // '-'.
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "ostrel new: --name needs a product name (see ostrel new --help)\n");
        return kExitUsage;
      }
      name = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "ostrel new: unknown option '%s' (see ostrel new --help)\n", a.c_str());
      return kExitUsage;
    } else {
      positional.push_back(a);
    }
  }
  // Checked after the loop, so both no folder and several folders end here, before the disk is
  // touched.
  if (positional.size() != 1) {
    std::fprintf(stderr, "ostrel new: needs one folder DIR (see ostrel new --help)\n");
    return kExitUsage;
  }
  const fs::path dir = positional[0];
  std::error_code ec;
  // A path that does not exist passes, and so does an empty folder; a file or a folder with
  // content is refused, so existing work is not overwritten. The error_code overloads keep these
  // checks from throwing.
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
    std::fprintf(stderr, "ostrel new: %s exists and is not an empty folder; nothing was written\n", dir.c_str());
    return kExitFailed;
  }
  const std::string product = ProductNameOf(name, dir);
  std::vector<std::pair<std::string, std::string>> files;
  try {
    // The whole list is built before the first write, so a failure to get random bytes leaves the
    // disk untouched. Key and IV come from two separate draws of 16 bytes. The text and language
    // tables are each made twice, once for the built-in resources that serve the loading screen
    // and once for the game's own tables. In the GlobalConfig rows columns count from zero: in
    // switch|IS_DEBUG_MODE|bool||0, column 1 is the key, column 3 is empty and column 4 holds the
    // value 0.
    files = {
        {"app.json", "{\n  \"productName\": \"" + product +
                         "\",\n  \"version\": \"1.0.0\",\n  \"platform\": \"android\",\n  \"firstScene\": \"Scenes/Main\"\n}\n"},
        {"Resources/ABSettings.json", "{\n  \"LuaEncryptKey\": \"" + RandomBase64(16) + "\",\n  \"LuaEncryptIV\": \"" +
                                          RandomBase64(16) +
                                          "\",\n  \"IS_LUA_USE_FILE\": false,\n  \"IS_ENCODE_LUA\": true,\n"
                                          "  \"IS_USE_AB\": true\n}\n"},
        {"Resources/Scenes/Main.scene", kScene},
        {"Resources/UI/FirstLoadingUI.prefab", kLoadingScreen},
        {"Resources/InitConfig/LanguageConfig.txt", LanguageTable("InitConfig")},
        {"Resources/InitConfig/Text_en.txt", TextTable("")},
        {"tables/LanguageConfig.txt", LanguageTable("config")},
        {"tables/Text_en.txt", TextTable(product)},
        {"tables/GlobalConfig.txt",
         Table({"#The game-wide switches: key in column 1, function in column 3, value from column 4.",
                "#|key|type|function|value|note", "switch|IS_DEBUG_MODE|bool||0|debug panels and logs",
                "switch|IS_DELETE_ARCHIVE|bool||0|start from a fresh archive"})},
        {"tables/UIConfig.txt",
         Table({"ID|KeyName|Name|ABName|Prefab|Order|IsFullOcclusion|IsReleaseAfterClose|IsSupportRelease",
                "#window id|symbolic name|display name|bundle|template|draw order|blocks lower windows|"
                "destroyed on close|may be destroyed",
                "int|string|string|string|string|int|bool|bool|bool",
                "1|AD_TEST_UI|Ad test|ui/debug|DebugWindow|30|0|1|1",
                "2|GM_UI|Debug panel|ui/debug|DebugWindow|40|1|0|1"})},
        // The host's own windows (the ad test window and the debug panel,
        // ids 1 and 2 of "UIConfig") open from this template.
        {"bundles/ui/debug/DebugWindow.prefab", kDebugWindow},
        {"tables/AudioConfig.txt",
         Table({"ID|KeyName|Name|ABName|Prefabs|IsAsyncLoad|IsLoop|IsMusic|Max|MinInterval|Group|ExclusiveAudios|CacheSec",
                "#sound id|key|name|bundle|clips with weights|async|loop|music|most at once|least interval (s)|group|"
                "sounds it stops|cache seconds",
                "int|string|string|string|weights&ParseFunc=ParseStringWeightTable|bool|bool|bool|int|float|int|"
                "list&ParseFunc=ParseIntList|int"})},
        {"lua/Main.lua", kMainLua},
    };
    // Files are written in list order and stay where they are if a later one fails.
    for (const auto& [rel, text] : files) {
      const fs::path file = dir / rel;
      // Creates DIR itself along with the first file, and does nothing for a folder that is
      // already there.
      fs::create_directories(file.parent_path());
      std::ofstream out(file, std::ios::binary);
      out << text;
      // The flush forces buffered text out, so a failed open and a failed write are both noticed
      // here, while the file's name is still at hand.
      if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    }
  } catch (const std::exception& e) {
    // Handles the runtime errors thrown above as well as what create_directories throws, since
    // both derive from std::exception.
    std::fprintf(stderr, "ostrel new: %s\n", e.what());
    return kExitFailed;
  }
  std::printf("wrote the game %s into %s (%zu files)\nnext: ostrel pack %s OUT && ostrel run OUT\n", product.c_str(),
              dir.c_str(), files.size(), dir.c_str());
  return kExitOk;
}

}  // namespace ostrel::cli
