// Scene and template data from outside: parsed, built (every field kind a
// component can have, references by path included) and written back. Format
// errors are expected refusals; only crashes and memory errors are findings.
//
// Input: byte 0 picks template (low bit clear) or scene; the rest is the text.
#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/component_registry.h"
#include "engine/assets/object_json.h"
#include "engine/assets/scene_asset.h"
#include "engine/base/errors.h"
#include "engine/base/log.h"
#include "engine/core/instantiate.h"
#include "engine/core/scene_manager.h"
#include "engine/runtime/application.h"

namespace {

struct Stats {
  int hp = 1;
  float speed = 0;
  bool flying = false;
  std::string label;
};
BOOST_DESCRIBE_STRUCT(Stats, (), (hp, speed, flying, label))

struct Probe : engine::Component {
  int count = 0;
  double weight = 0;
  std::string title;
  std::vector<int> ids;
  std::vector<std::string> names;
  std::map<std::string, int> table;
  Stats stats;
  engine::Ref<engine::GameObject> target;
  engine::Ref<engine::Transform> anchor;
};
BOOST_DESCRIBE_STRUCT(Probe, (), (count, weight, title, ids, names, table, stats, target, anchor))

engine::Application* g_app = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetSink([](engine::LogType, std::string_view, std::string_view) {});
  engine::ComponentRegistry::Register<Probe>("Probe");
  g_app = new engine::Application();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if ((data[0] & 1) == 0) {
      auto root = engine::LoadTemplate(text, "fuzz.prefab");
      (void)engine::ObjectToJson(*root);
      engine::GameObject* copy = engine::Instantiate(*root);
      if (copy) engine::Object::DestroyImmediate(copy);
    } else {
      auto asset = engine::SceneAsset::Parse(text, "fuzz.scene");
      asset->Load(g_app->sceneManager(), engine::LoadSceneMode::Single);
    }
  } catch (const engine::FormatError&) {
  } catch (const std::exception&) {
  }
  return 0;
}
