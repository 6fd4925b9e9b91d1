// Bundle files: writing, opening (both ways), typed loads, unloading, the
// manifest, and the bad files a bundle can be.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_bundle_manifest.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/sprite_atlas_manager.h"
#include "engine/assets/text_asset.h"
#include "engine/base/log.h"
#include "engine/core/ref.h"
#include "engine/runtime/application.h"
#include "tests/engine/assets/assets_fixture.h"

namespace assets_test {
namespace {

namespace fs = std::filesystem;

// Builds a silent PCM WAV in memory. The data size is frames * channels * bits / 8, so 4000 frames
// of 16-bit stereo give 16000 bytes. The RIFF size is 36 more than that, since it counts
// everything after its own field and the headers take 44 bytes, the first 8 not counted.
std::string Wav(int rate, int channels, int bits, int frames) {
  // Narrowing to char keeps the low byte, so the shifts write little-endian order on any machine.
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::uint32_t data = std::uint32_t(frames * channels * bits / 8);
  std::string w = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(std::uint16_t(channels)) +
                  le32(std::uint32_t(rate)) + le32(std::uint32_t(rate * channels * bits / 8)) +
                  le16(std::uint16_t(channels * bits / 8)) + le16(std::uint16_t(bits)) + "data" + le32(data);
  w.append(data, '\0');
  return w;
}

// Steps frames until `done` holds (the worker reads take real time).
template <class F>
void StepUntil(engine::Application& app, F done) {
  // Gives up after 3000 frames without reporting it, so a caller must assert the result
  // afterwards.
  for (int i = 0; i < 3000 && !done(); ++i) {
    app.Step(0.016f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class BundleTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // The manager's state is static and loading an atlas binds its name there, so a "Common" bound
    // in one test would still be bound in the next without this reset.
    engine::SpriteAtlasManager::Reset();
  }
  void TearDown() override {
    engine::SpriteAtlasManager::Reset();
    AssetsTest::TearDown();
  }
  fs::path dir() const { return dir_; }

  // The name serves as both the bundle's name and its path under the test folder. One such as
  // "fx/shared" needs a subfolder, which nothing here creates before Write. Other tests rely on
  // the contents: "Readme" is the one TextAsset, and "Enemy" has a child.
  fs::path WriteSample(const std::string& name) {
    engine::BundleWriter w(name);
    w.Add("Readme", "TextAsset", "hello bundle", "assets/readme.txt");
    w.Add("Common", "SpriteAtlas", R"({"sprites": [{"name": "Icon", "rect": [0, 0, 32, 16]}, "bg"]})");
    // The last argument false stores the entry uncompressed.
    w.Add("Hit", "AudioClip", Wav(8000, 2, 16, 4000), "assets/hit.wav", false);
    w.Add("Enemy", "GameObject", R"({"name": "Enemy", "components": [{"type": "Health", "fields": {"max": 7}}],
                                    "children": [{"name": "Body"}]})");
    w.Add("Walk", "AnimationClip", R"({"length": 1.25, "loop": true, "events": [{"time": 0.5, "function": "Step"}]})");
    fs::path file = dir() / name;
    w.Write(file);
    return file;
  }
};

TEST_F(BundleTest, WritesTheSameBytesForTheSameAssets) {
  // A fresh writer per call, so the two results share nothing but their input.
  auto make = [] {
    engine::BundleWriter w("ui/main");
    w.Add("B", "TextAsset", "second");
    w.Add("A", "TextAsset", "first");
    return w.ToBytes();
  };
  std::string first = make();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a different second on the clock
  EXPECT_EQ(first, make());
}

TEST_F(BundleTest, OpensAndLoadsEachKindByNameWithoutRegardToCase) {
  auto bundle = engine::AssetBundle::LoadFromFile(WriteSample("UI/Main"), "UI/Main");
  ASSERT_TRUE(bundle);
  // The name was given as "UI/Main": bundle names are folded to lower case, while the asset names
  // below keep their spelling and the order in which they were added.
  EXPECT_EQ(bundle->name(), "ui/main");
  EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Readme", "Common", "Hit", "Enemy", "Walk"}));

  auto text = bundle->LoadAsset<engine::TextAsset>("readme");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello bundle");
  // Compares addresses: a second load, spelled differently, must return the object already built
  // and not a copy.
  EXPECT_EQ(bundle->LoadAsset("README").get(), text.get()) << "one object per asset";

  auto atlas = bundle->LoadAsset<engine::SpriteAtlas>("common");
  ASSERT_TRUE(atlas);
  ASSERT_TRUE(atlas->GetSprite("icon"));
  EXPECT_EQ(atlas->GetSprite("icon")->atlasName(), "Common");
  EXPECT_FLOAT_EQ(atlas->GetSprite("Icon")->rect().width, 32);
  EXPECT_TRUE(engine::SpriteAtlasManager::IsBound("common")) << "an atlas loaded is bound";

  auto clip = bundle->LoadAsset<engine::AudioClip>("Hit");
  ASSERT_TRUE(clip);
  // 4000 frames at 8000 a second last 0.5 s.
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);
  EXPECT_EQ(clip->channels(), 2);

  auto walk = bundle->LoadAsset<engine::AnimationClip>("walk");
  ASSERT_TRUE(walk);
  EXPECT_FLOAT_EQ(walk->length(), 1.25f);
  ASSERT_EQ(walk->events().size(), 1u);
  EXPECT_EQ(walk->events()[0].functionName, "Step");

  auto enemy = bundle->LoadAsset<engine::GameObject>("Enemy");
  ASSERT_TRUE(enemy);
  EXPECT_EQ(enemy->GetComponent<Health>()->max, 7);
  EXPECT_FALSE(bundle->LoadAsset<engine::TextAsset>("Enemy")) << "another type is not answered";
  EXPECT_FALSE(bundle->LoadAsset("Nothing"));
  // Open bundles are tracked by name across the process, so the test closes its own before it
  // ends.
  bundle->Unload(true);
}

TEST_F(BundleTest, UnloadingDestroysItsAssetsAndFreesTheName) {
  fs::path file = WriteSample("fx/shared");
  auto bundle = engine::AssetBundle::LoadFromFile(file, "fx/shared");
  ASSERT_TRUE(bundle);
  EXPECT_FALSE(engine::AssetBundle::LoadFromFile(file, "fx/shared")) << "one bundle of a name at a time";
  auto enemy = bundle->LoadAsset<engine::GameObject>("Enemy");
  auto text = bundle->LoadAsset<engine::TextAsset>("Readme");
  // The shared pointers held here stay non-null whatever happens to their objects. A Ref turns
  // false when its object is destroyed, so these Refs are what shows the effect of Unload.
  engine::Ref<engine::GameObject> enemyRef(enemy.get());
  // The child was not loaded by name; it has to go together with its parent.
  engine::Ref<engine::GameObject> bodyRef(enemy->transform()->GetChild(0)->gameObject());
  engine::Ref<engine::TextAsset> textRef(text.get());
  engine::Ref<engine::AssetBundle> bundleRef(bundle.get());

  bundle->Unload(true);
  EXPECT_FALSE(enemyRef);
  EXPECT_FALSE(bodyRef);
  EXPECT_FALSE(textRef);
  EXPECT_FALSE(bundleRef);
  // The local shared pointer keeps the bundle object itself in memory, so this call is valid and
  // gives nothing.
  EXPECT_FALSE(bundle->LoadAsset("Readme"));
  auto again = engine::AssetBundle::LoadFromFile(file, "fx/shared");
  ASSERT_TRUE(again) << "the name is free again";
  again->Unload(true);
}

TEST_F(BundleTest, AsyncOpenIsReadableWhileTheMainThreadWaitsAndCompletesInALaterFrame) {
  engine::Application app;
  fs::path file = WriteSample("ui/async");
  auto request = engine::AssetBundle::LoadFromFileAsync(file, "ui/async");
  bool raised = false;
  request->completed += engine::AsyncOperation::Handler([&](engine::AsyncOperation&) { raised = true; });
  // Polls without stepping the application, for at most about 5 s of sleeping. If the open needed
  // the main thread's frames, it would not finish here.
  for (int i = 0; i < 5000 && request->progress() < 1.0f; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(request->isDone()) << "the open runs on a worker, no frame needed";
  auto bundle = request->assetBundle();
  ASSERT_TRUE(bundle);
  // Done and raised are separate moments: the work is finished, but the completed handler waits
  // for a frame, and none has run yet.
  EXPECT_FALSE(raised);

  auto load = bundle->LoadAssetAsync("Readme", engine::AssetType::Of<engine::TextAsset>());
  auto all = bundle->LoadAllAssetsAsync(engine::AssetType::Of<engine::TextAsset>());
  // Stepping delivers the two loads, and by then the handler of the earlier open has run as well.
  StepUntil(app, [&] { return load->isDelivered() && all->isDelivered(); });
  EXPECT_TRUE(raised);
  ASSERT_TRUE(load->asset());
  EXPECT_EQ(std::static_pointer_cast<engine::TextAsset>(load->asset())->text(), "hello bundle");
  // The type filter leaves "Readme" alone out of the five assets.
  EXPECT_EQ(all->allAssets().size(), 1u);
  EXPECT_EQ(load->asset().get(), bundle->LoadAsset("readme").get());

  // Unloaded before a frame can deliver the request. It must still be delivered, with no asset, or
  // code waiting for it would wait for good.
  auto late = bundle->LoadAssetAsync("Enemy");
  bundle->Unload(true);
  StepUntil(app, [&] { return late->isDelivered(); });
  EXPECT_FALSE(late->asset()) << "a load on a closed bundle gives nothing";
}

TEST_F(BundleTest, ScenesLoadFromABundleAsynchronously) {
  engine::Application app;
  engine::BundleWriter w("scenes/level");
  w.Add("Level1", "SceneAsset", R"({"name": "Level1", "objects": [{"name": "Boss", "components": [{"type": "Health"}]}]})");
  w.Write(dir() / "level");
  auto bundle = engine::AssetBundle::LoadFromFile(dir() / "level", "scenes/level");
  ASSERT_TRUE(bundle);
  auto op = bundle->LoadSceneAsync("level1", engine::LoadSceneMode::Additive);
  // A scene that does not exist must also end its operation; otherwise the wait below would run to
  // its limit.
  auto missing = bundle->LoadSceneAsync("Nope");
  StepUntil(app, [&] { return op->isDelivered() && missing->isDelivered(); });
  ASSERT_TRUE(app.sceneManager().GetSceneByName("Level1"));
  EXPECT_TRUE(engine::GameObject::Find("Boss"));
  // The scene's component has woken, and that is the first call the fixture recorded.
  EXPECT_EQ(Calls().front(), "Awake Boss");
  bundle->Unload(true);
}

TEST_F(BundleTest, BadFilesFailWithOneErrorNamingTheBundle) {
  fs::path good = WriteSample("good");
  std::string goodBytes;
  {
    // The inner block closes this stream before the open files are counted below.
    std::ifstream in(good, std::ios::binary);
    goodBytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before its path is returned.
    std::ofstream(dir() / name, std::ios::binary) << bytes;
    return dir() / name;
  };
  // Sets the table of contents as plain text and adds entries under names of the caller's choice,
  // to get archives that Add would not produce.
  auto broken = [&](const std::string& toc, std::vector<std::pair<std::string, std::string>> raw = {}) {
    engine::BundleWriter w("x");
    w.SetTableOfContents(toc);
    for (auto& [e, b] : raw) w.AddRawEntry(e, b);
    return w.ToBytes();
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // Each name is used for the file and for the bundle, and the last field is a piece of the
  // expected error. In "climbs" the table is empty and the name of an archive entry is what points
  // outside; in "absolute" it is the path in the table.
  std::vector<Case> cases = {
      {"notzip", "this is no archive", "not a ZIP archive"},
      {"empty", "", "not a ZIP archive"},
      {"cut", goodBytes.substr(0, goodBytes.size() / 2), "cut short"},
      {"absent", broken(R"({"assets": [{"name": "A", "type": "TextAsset", "entry": "assets/a"}]})"), "absent"},
      {"climbs", broken(R"({"assets": []})", {{"../evil", "x"}}), "leaves the archive"},
      {"absolute", broken(R"({"assets": [{"name": "A", "type": "TextAsset", "entry": "/etc/passwd"}]})"),
       "leaves the archive"},
      {"notoc", [] {
         engine::BundleWriter w("x");
         w.SetTableOfContents("{]");
         return w.ToBytes();
       }(), "bundle.json"},
  };
  auto openFiles = [] {
    // Counts this process's open descriptors through Linux's /proc. The listing opens a descriptor
    // of its own, but it does so in both counts, so the comparison still holds.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto filesBefore = openFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so the size of 1 below counts this open's errors alone.
    errors_.clear();
    EXPECT_FALSE(engine::AssetBundle::LoadFromFile(write(c.name, c.bytes), c.name));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(std::string("bundle '") + c.name + "'"), std::string::npos) << errors_[0];
    EXPECT_NE(errors_[0].find(c.says), std::string::npos) << errors_[0];
  }
  EXPECT_EQ(openFiles(), filesBefore) << "a failed open leaves no file open";
  auto ok = engine::AssetBundle::LoadFromFile(good, "good");
  ASSERT_TRUE(ok) << "other bundles keep working";
  ok->Unload(true);
  // The failed opens have left no bundle registered behind them.
  EXPECT_EQ(engine::AssetBundle::LoadedCount(), 0);
  EXPECT_EQ(openFiles(), filesBefore);
}

TEST_F(BundleTest, StoredEntriesReadWholeAndADamagedByteAnywhereIsRefused) {
  // Larger than one read chunk, so the check spans several pieces.
  std::string big(3u << 20, '\0');
  // A fixed formula gives the same bytes in each run, so a failure can be repeated.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The two markers let the test find Big's first and last byte in the finished archive. That
  // works because a stored entry lies there unchanged; compressed, the text could not be searched
  // for.
  big.replace(0, 6, "BEGIN:");
  big.replace(big.size() - 4, 4, ":END");
  engine::BundleWriter w("stored");
  w.Add("Big", "TextAsset", big, "assets/big.bytes", false);
  w.Add("Small", "TextAsset", "small stored text", "assets/small.txt", false);
  const std::string bytes = w.ToBytes();
  auto open = [&](const std::string& name, const std::string& file) {
    std::ofstream(dir() / name, std::ios::binary) << file;
    return engine::AssetBundle::LoadFromFile(dir() / name, name);
  };
  {
    auto bundle = open("whole", bytes);
    ASSERT_TRUE(bundle);
    auto text = bundle->LoadAsset<engine::TextAsset>("Big");
    ASSERT_TRUE(text);
    // A plain truth check, so a mismatch does not print 3 MiB twice.
    EXPECT_TRUE(text->text() == big);
    auto small = bundle->LoadAsset<engine::TextAsset>("Small");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->text(), "small stored text");
    bundle->Unload(true);
  }
  struct Case {
    const char* name;
    std::size_t at;
    const char* asset;
  };
  // ":END" is four bytes long, so + 3 is the D, the last byte of the entry.
  const std::size_t first = bytes.find("BEGIN:"), last = bytes.find(":END") + 3, small = bytes.find("small stored");
  ASSERT_NE(first, std::string::npos);
  for (const Case& c : {Case{"firstbyte", first, "Big"}, Case{"middle", first + big.size() / 2, "Big"},
                        Case{"lastbyte", last, "Big"}, Case{"small", small + 3, "Small"}}) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    // Flipping one bit always changes the byte and leaves the length and all offsets alone: B
    // (0x42) becomes b (0x62).
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x20);
    auto bundle = open(c.name, damaged);
    // The open still succeeds, because an entry's data is checked when that entry is loaded.
    ASSERT_TRUE(bundle);
    errors_.clear();
    EXPECT_FALSE(bundle->LoadAsset(c.asset));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("is damaged: CRC error"), std::string::npos) << errors_[0];
    bundle->Unload(true);
  }
}

// A PNG header of w x h (the page's pixels are not read to build an atlas).
std::string PngHeader(int w, int h) {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The lengths given with the two literals matter: the second has zero bytes, at which a plain C
  // string would end. The checksums are written as 0, so these pictures serve only where PNG
  // checksums are not verified.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(std::uint32_t(w)) + be32(std::uint32_t(h)) +
         std::string("\x08\x06\0\0\0", 5) + be32(0) + be32(0) + "IEND" + be32(0);
}

TEST_F(BundleTest, AnAtlasPageCarriesItsTable) {
  const std::string table = R"({"sprites": [{"name": "Icon", "rect": [4, 2, 4, 6]}, "bg"]})";
  const std::string packed = engine::PackSpriteAtlas(table, PngHeader(8, 8), "Common.spriteatlas");
  // The packed result still begins with the PNG signature, so it remains a picture with the table
  // carried inside.
  EXPECT_EQ(packed.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto atlas = std::dynamic_pointer_cast<engine::SpriteAtlas>(
      engine::BuildAsset("SpriteAtlas", packed, "Common.spriteatlas", "Common"));
  ASSERT_TRUE(atlas && atlas->texture());
  EXPECT_EQ(atlas->texture()->width(), 8);
  // The texture keeps the whole packed file, table included, and not a stripped picture.
  EXPECT_EQ(atlas->texture()->bytes(), packed);
  EXPECT_EQ(atlas->GetSprite("icon")->texture(), atlas->texture());
  EXPECT_FLOAT_EQ(atlas->GetSprite("icon")->rect().y, 2);
  // "bg" counts too, although the table gives it no rectangle.
  EXPECT_EQ(atlas->spriteCount(), 2);

  struct Case {
    std::string bytes;
    const char* says;
  } cases[] = {
      {PngHeader(8, 8), "without an atlas table"},
      {packed.substr(0, 40), "without an atlas table"},  // cut inside the chunk
  };
  // The signature takes 8 bytes and the IHDR chunk 25, so a cut at 40 ends 7 bytes into the chunk
  // that follows.
  for (const Case& c : cases) {
    try {
      engine::BuildAsset("SpriteAtlas", c.bytes, "a.spriteatlas", "a");
      // Reached only if nothing was thrown.
      ADD_FAILURE() << "built";
    } catch (const engine::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // The rectangle starts at x 6 and is 4 wide, so it ends at 10 on a page 8 pixels wide.
  EXPECT_THROW(engine::PackSpriteAtlas(R"({"sprites": [{"name": "x", "rect": [6, 0, 4, 4]}]})", PngHeader(8, 8), "a"),
               engine::FormatError);
}

// A sprite's border and pixels per unit ride in its picture, in an atlas
// entry or in a sprite file naming its atlas; data a downloaded picture
// carries is checked as the packer checks it.
TEST_F(BundleTest, ASpriteCarriesItsBorderAndPixelsPerUnit) {
  const std::string png = engine::PackSprite(R"({"border": [1, 2, 3, 4], "pixelsPerUnit": 32})", PngHeader(16, 16), "B.png.json");
  auto own = std::dynamic_pointer_cast<engine::Sprite>(engine::BuildAsset("Sprite", png, "Button.png", "Button"));
  ASSERT_TRUE(own && own->texture());
  EXPECT_EQ(own->border(), glm::vec4(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(own->pixelsPerUnit(), 32);
  // No picture here: the bytes are the JSON itself, which names the atlas.
  auto named = std::dynamic_pointer_cast<engine::Sprite>(engine::BuildAsset(
      "Sprite", std::string(R"({"atlas": "Common", "rect": [0, 0, 8, 8], "border": [2, 2, 2, 2]})"), "Icon.png", "Icon"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->border(), glm::vec4(2));
  // 100 is the value used when the JSON gives none.
  EXPECT_FLOAT_EQ(named->pixelsPerUnit(), 100);

  std::string damaged = png;
  // The replacement has the same 12 characters, so lengths inside the picture stay right and just
  // the numbers change. The first and third now add up to 9 + 9 = 18, more than the 16 pixels.
  damaged.replace(damaged.find("[1, 2, 3, 4]"), 12, "[9, 2, 9, 4]");
  try {
    engine::BuildAsset("Sprite", damaged, "Button.png", "Button");
    ADD_FAILURE() << "built";
  } catch (const engine::FormatError& e) {
    // 1:12 is line and column within the embedded JSON: in {"border": [ the bracket is character
    // 12.
    EXPECT_EQ(std::string(e.what()), "Button.png:1:12: the border is wider or taller than the sprite's 16 x 16 pixels");
  }
  EXPECT_THROW(engine::BuildAsset("Sprite", std::string(R"({"rect": [0, 0, 8, 8], "pixelsPerUnit": 0})"), "a.png", "a"),
               engine::FormatError);
}

// A large stored entry with a recognisable start and end, and a small one.
std::string LargeStored(std::size_t size) {
  // The size must be at least 10, so that the two markers do not overlap.
  std::string big(size, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  big.replace(0, 6, "BEGIN:");
  big.replace(big.size() - 4, 4, ":END");
  return big;
}

TEST_F(BundleTest, LargeStoredEntriesAreMappedAndOutliveTheBundleAndItsFile) {
  engine::Application app;
  const std::string big = LargeStored(1u << 20);
  engine::BundleWriter w("mapped");
  w.Add("Stored", "TextAsset", big, "assets/stored.bytes", false);
  w.Add("Packed", "TextAsset", big, "assets/packed.txt", true);
  // 200000 frames at 8000 a second last 25 s, the length checked below.
  w.Add("Bin", "AudioClip", Wav(8000, 1, 16, 200000), "assets/bin.wav", false);
  const fs::path file = dir() / "mapped";
  w.Write(file);
  auto bundle = engine::AssetBundle::LoadFromFile(file, "mapped");
  ASSERT_TRUE(bundle);
  // Replacing the file by rename (as updates do) leaves the open bundle on
  // the file it opened, for mapped and copied entries alike.
  engine::BundleWriter other("mapped");
  // The same names with other contents: a bundle that went back to the path, and not to the file
  // it has open, would answer "replaced".
  other.Add("Stored", "TextAsset", "replaced", "assets/stored.bytes", false);
  other.Add("Packed", "TextAsset", "replaced", "assets/packed.txt", true);
  other.Write(file);

  auto stored = bundle->LoadAsset<engine::TextAsset>("Stored");
  auto packed = bundle->LoadAsset<engine::TextAsset>("Packed");
  ASSERT_TRUE(stored && packed);
  // A view means the asset points into the mapped file and holds no copy of the bytes.
  EXPECT_TRUE(stored->storage().isView());
  EXPECT_FALSE(packed->storage().isView()) << "compressed entries are read through libzip";
  EXPECT_TRUE(stored->bytes() == big);
  EXPECT_TRUE(packed->bytes() == stored->bytes());
  auto clip = bundle->LoadAsset<engine::AudioClip>("Bin");
  ASSERT_TRUE(clip) << "other kinds build from a mapped entry too";
  EXPECT_NEAR(clip->length(), 25.0f, 1e-3f);

  auto all = bundle->LoadAllAssetsAsync(engine::AssetType::Of<engine::TextAsset>());
  StepUntil(app, [&] { return all->isDelivered(); });
  // Both text assets and not the audio clip.
  EXPECT_EQ(all->allAssets().size(), 2u);

  // Unload(false) closes the file; the mapping stays with the asset.
  bundle->Unload(false);
  EXPECT_TRUE(stored->IsAlive());
  EXPECT_TRUE(stored->bytes() == big);
  // Unload(false) frees the name as well, and this open finds the replaced file.
  auto again = engine::AssetBundle::LoadFromFile(file, "mapped");
  ASSERT_TRUE(again);
  auto fresh = again->LoadAsset<engine::TextAsset>("Stored");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->text(), "replaced");
  engine::Ref<engine::TextAsset> freshRef(fresh.get());
  again->Unload(true);
  EXPECT_FALSE(freshRef) << "unloading with its objects destroys mapped assets as any other";
  // The first "Stored" came from the other bundle, so unloading this one must not touch its bytes,
  // though the names are equal.
  EXPECT_TRUE(stored->bytes() == big);
}

// libzip checks every header at open; these lies are written into the file
// in place after the open, where only the bundle's own checks can see them.
TEST_F(BundleTest, AFileChangedInPlaceAfterTheOpenFailsThatLoadOnly) {
  const std::string big = LargeStored(1u << 20);
  engine::BundleWriter w("lying");
  w.Add("Big", "TextAsset", big, "assets/big.bytes", false);
  w.Add("Small", "TextAsset", "small stored text", "assets/small.txt", false);
  const std::string bytes = w.ToBytes();
  const std::string name = "assets/big.bytes";
  std::size_t local = std::string::npos;  // the local header followed by Big's name
  // The signature alone does not tell which entry a header belongs to, so the name is compared
  // too; it starts 30 bytes in, after the header's fixed part. The search ends at the first match.
  for (std::size_t at = bytes.find("PK\3\4"); at != std::string::npos && local == std::string::npos;
       at = bytes.find("PK\3\4", at + 1))
    if (bytes.compare(at + 30, name.size(), name) == 0) local = at;
  ASSERT_NE(local, std::string::npos);
  // The lowest n bytes of v, little-endian as ZIP fields are.
  auto le = [](std::uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
  };
  struct Case {
    const char* name;
    std::size_t at;      // where the lie is written
    std::string bytes;   // empty: the file is cut there
    const char* says;
  };
  // In a local header the method is at 8, the uncompressed size at 22, the length of the extra
  // field at 28 and the name at 30. "renamed" writes at 30 + 7, past "assets/", so big becomes
  // Big. "far" moves the data's start by up to 65535 bytes, so 1 MiB no longer fits before the end
  // of the file. "cut" ends the file 1000 bytes into the data.
  const Case cases[] = {
      {"extra", local + 28, le(64, 2), "CRC error"},                              // data starts later
      {"renamed", local + 37, "B", "its local header does not match"},            // another name
      {"method", local + 8, le(8, 2), "its local header does not match"},         // claims deflate
      {"size", local + 22, le(1u << 19, 4), "its local header does not match"},   // a shorter entry
      {"far", local + 28, le(0xFFFF, 2), "its data lies past the end"},
      {"cut", local + 30 + name.size() + 1000, "", "the file was cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir() / c.name;
    // The file is intact when it is opened; the change follows afterwards.
    std::ofstream(file, std::ios::binary) << bytes;
    auto bundle = engine::AssetBundle::LoadFromFile(file, c.name);
    ASSERT_TRUE(bundle);
    if (c.bytes.empty()) {
      fs::resize_file(file, c.at);
    } else {
      // Opening with in as well as out keeps the contents; out alone would empty the file first.
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(c.at));
      f.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    errors_.clear();
    EXPECT_FALSE(bundle->LoadAsset("Big"));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(std::string("bundle '") + c.name + "'"), std::string::npos) << errors_[0];
    EXPECT_NE(errors_[0].find("entry 'assets/big.bytes' is damaged: "), std::string::npos) << errors_[0];
    EXPECT_NE(errors_[0].find(c.says), std::string::npos) << errors_[0];
    // The cut file ends inside Big's data, so Small is not tried there.
    if (!c.bytes.empty()) {
      auto small = bundle->LoadAsset<engine::TextAsset>("Small");
      ASSERT_TRUE(small) << "the bundle's other entries still load";
      EXPECT_EQ(small->text(), "small stored text");
    }
    bundle->Unload(true);
  }
}

// A directory that declares more bytes than an entry's data can unpack to is
// refused before anything of that size is allocated, for the table of
// contents (the open fails) and for an asset (that load fails).
TEST_F(BundleTest, AnEntryDeclaringMoreThanItsDataHoldsIsRefused) {
  engine::BundleWriter w("inflated");
  // 4000 equal letters, compressed, so the entry's data is far smaller than its text.
  w.Add("Text", "TextAsset", std::string(4000, 'a'), "assets/text.txt", true);
  w.Add("Other", "TextAsset", "other", "assets/other.txt", false);
  const std::string bytes = w.ToBytes();
  // Both headers of the entry of that name claim 0xFFFFFFF0 bytes, so libzip's
  // own consistency check at open agrees with them.
  auto lie = [&](const std::string& entry) {
    std::string out = bytes;
    // Each pair is a header's signature and the offset of its uncompressed size: 22 in the local
    // header, 24 in the central directory.
    for (auto [sig, at] : {std::pair{"PK\3\4", 22}, std::pair{"PK\1\2", 24}}) {
      // The third byte of the signature tells the two apart; the name starts at 30 in the local
      // header and at 46 in the central one.
      const std::size_t nameAt = sig[2] == 3 ? 30 : 46;
      for (std::size_t h = out.find(sig); h != std::string::npos; h = out.find(sig, h + 1))
        if (out.compare(h + nameAt, entry.size(), entry) == 0) out.replace(h + at, 4, "\xF0\xFF\xFF\xFF");
    }
    return out;
  };
  const fs::path toc = dir() / "toc";
  std::ofstream(toc, std::ios::binary) << lie("bundle.json");
  std::string error;
  EXPECT_FALSE(engine::AssetBundle::LoadFromFile(toc, "toc", error));
  // F0 FF FF FF read little-endian is 0xFFFFFFF0, or 4294967280.
  EXPECT_NE(error.find("entry 'bundle.json' is damaged: it declares 4294967280 bytes"), std::string::npos) << error;
  // Opens a missing file under the same name. This fails too, but the reason must not be that
  // "toc" is still open.
  EXPECT_TRUE(engine::AssetBundle::LoadFromFile(dir() / "missing", "toc", error) == nullptr);
  EXPECT_EQ(error.find("open already"), std::string::npos) << "the failed open gave its name back: " << error;

  const fs::path asset = dir() / "asset";
  std::ofstream(asset, std::ios::binary) << lie("assets/text.txt");
  auto bundle = engine::AssetBundle::LoadFromFile(asset, "asset");
  ASSERT_TRUE(bundle);
  errors_.clear();
  EXPECT_FALSE(bundle->LoadAsset("Text"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("entry 'assets/text.txt' is damaged: it declares"), std::string::npos) << errors_[0];
  // The other entry was not changed and still loads from the same bundle.
  EXPECT_TRUE(bundle->LoadAsset<engine::TextAsset>("Other"));
  bundle->Unload(true);
}

// An entry whose directory declares fewer bytes than it holds is damaged,
// never read cut short: a table read from it would lose its last rows.
TEST_F(BundleTest, AnEntryDeclaringFewerBytesThanItHoldsIsDamaged) {
  // 28 bytes in four lines. Seven fewer is 21, which ends just after the 3 of the last row, so a
  // reader that believed the size would return a table that looks whole but lacks "three".
  const std::string text = "id\tname\n1\tone\n2\ttwo\n3\tthree\n";
  // Stored and deflated entries are both tried, with three false sizes each.
  for (bool compressed : {false, true}) {
    engine::BundleWriter w("short");
    w.Add("Table", "TextAsset", text, "assets/table.txt", compressed);
    const std::string bytes = w.ToBytes();
    struct Case {
      const char* name;
      std::uint32_t size;
      const char* problem;
    };
    const std::uint32_t real = static_cast<std::uint32_t>(text.size());
    // In ZIP, 0xFFFFFFFF in this field says that the real size stands in a ZIP64 field, so this
    // case may be refused with other words; its expected text therefore has no colon.
    for (const Case& c : {Case{"shorter", real - 7, "is damaged: "}, Case{"zero", 0, "is damaged: "},
                          Case{"all ones", 0xFFFFFFFFu, "is damaged"}}) {
      SCOPED_TRACE(std::string(c.name) + (compressed ? " deflated" : " stored"));
      std::string out = bytes;
      const std::string le = {char(c.size), char(c.size >> 8), char(c.size >> 16), char(c.size >> 24)};
      // The uncompressed size in both headers of the entry.
      for (auto [sig, at, nameAt] : {std::tuple{"PK\3\4", 22, 30}, std::tuple{"PK\1\2", 24, 46}})
        for (std::size_t h = out.find(sig); h != std::string::npos; h = out.find(sig, h + 1))
          if (out.compare(h + nameAt, 16, "assets/table.txt") == 0) out.replace(h + at, 4, le);
      // The suffix keeps the stored and the deflated file of one case apart.
      const fs::path path = dir() / (std::string(c.name) + (compressed ? "-z" : "-s"));
      std::ofstream(path, std::ios::binary) << out;
      std::string error;
      auto bundle = engine::AssetBundle::LoadFromFile(path, "short", error);
      // Either outcome passes, a refused open or a refused load, but a table must not come back.
      if (!bundle) {
        // Refused at open: fine, as long as the reason says damage.
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
        continue;
      }
      errors_.clear();
      EXPECT_FALSE(bundle->LoadAsset<engine::TextAsset>("Table"));
      ASSERT_EQ(errors_.size(), 1u);
      EXPECT_NE(errors_[0].find(std::string("entry 'assets/table.txt' ") + c.problem), std::string::npos) << errors_[0];
      bundle->Unload(true);
    }
  }
}

TEST_F(BundleTest, ManifestListsDependenciesBreadthFirstAndNamesProblems) {
  auto m = engine::AssetBundleManifest::Parse(R"({"bundles": [
      {"name": "X", "dependencies": ["b", "d", "d"]}, {"name": "b", "dependencies": ["d"]}, {"name": "d"},
      {"name": "c1", "dependencies": ["c2"]}, {"name": "c2", "dependencies": ["c1"]},
      {"name": "lost", "dependencies": ["nowhere"]}]})",
                                              "test");
  // d is reached four times over, twice from X's own list and again through b, yet it is listed
  // once, and the result leaves out X itself.
  EXPECT_EQ(m->GetAllDependencies("x"), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(m->Problem("x"), "");
  // c1 and c2 need each other, so the walk has to stop and report instead of going round.
  EXPECT_NE(m->Problem("c1").find("cycle"), std::string::npos);
  EXPECT_NE(m->Problem("lost").find("'nowhere'"), std::string::npos);
  // A bundle that the manifest does not know gives an empty list, not an exception.
  EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
  // Writing and parsing again must keep the same bundles in the same order.
  auto again = engine::AssetBundleManifest::Parse(m->ToJson(), "again");
  EXPECT_EQ(again->GetAllAssetBundles(), m->GetAllAssetBundles());
  // Names are compared without regard to case, so "a" and "A" are the same bundle listed twice.
  EXPECT_THROW(engine::AssetBundleManifest::Parse(R"({"bundles": [{"name": "a"}, {"name": "A"}]})", "t"),
               engine::FormatError);
}

}  // namespace
}  // namespace assets_test

namespace engine {
namespace {

// A picture wider or taller than devices take is refused when packed (and
// when loaded), naming the file; the largest side that fits passes.
TEST(AssetCheckTest, PicturesLargerThanTheDeviceLimitAreRefused) {
  // Makes just enough of a PNG for its size to be read: signature, IHDR length and type, then
  // width and height with the highest byte first, so 4096 is 00 00 10 00. Zeros stand for the
  // rest.
  auto header = [](unsigned w, unsigned h) {
    // The explicit length of 16 is needed because the literal contains zero bytes, where a plain C
    // string would stop.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (unsigned v : {w, h})
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
    return png + std::string(8, '\0');
  };
  // The limit itself is allowed; the case below is one pixel above it, in height where this one
  // uses width, so both sides are covered.
  EXPECT_NO_THROW(CheckAssetBytes("Texture2D", header(kMaxTextureSize, 16), "ok.png"));
  try {
    CheckAssetBytes("Texture2D", header(16, kMaxTextureSize + 1), "huge.png");
    ADD_FAILURE() << "a 16 x 4097 picture passed";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("huge.png"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("larger than the 4096 pixels"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace engine
