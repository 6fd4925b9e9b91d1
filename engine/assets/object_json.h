#pragma once
// Game object trees from JSON, the form templates and scenes share:
//
//   {"name": "Enemy", "active": true,
//    "transform": {"position": [0, 1, 0], "eulerAngles": [0, 90, 0], "scale": [1, 1, 1]},
//    "components": [{"type": "Health", "enabled": true, "fields": {"max": 100}}],
//    "children": [ ...objects... ]}
//
// Every key is optional except that components need "type". Objects and
// components are all created first, then fields are read (so references by
// path can point anywhere in the tree), and nothing is live: the trees come
// back detached. Errors throw FormatError naming the JSON path.
#include <boost/json/value.hpp>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/reflect/json.h"

namespace engine {

// Where the data being built came from: the file (for messages about asset
// references that resolve to nothing) and the bundle (empty: the built-in
// resources), which decides the holds asset references take.
struct BuildOrigin {
  std::string_view source;
  std::string_view bundle;
};

// Builds detached trees for a list of object descriptions (the roots of one
// scene or one template); references resolve across all of them.
std::vector<std::unique_ptr<GameObject>> BuildObjects(const boost::json::array& objects, const JsonPath& at,
                                                     const BuildOrigin& origin = {});
std::unique_ptr<GameObject> BuildObject(const boost::json::value& object, const JsonPath& at = {},
                                        const BuildOrigin& origin = {});

// Names in a component's "fields" that its type does not have are ignored
// when a game runs (data written for a newer version still loads); the
// content builder turns this on to report them as misspelt fields.
void SetUnknownFieldsAreErrors(bool on);

// The JSON description of a tree: registered components with their fields,
// unregistered ones are left out.
boost::json::value ObjectToJson(const GameObject& root);

// A template read from JSON text: a detached, inert tree that Instantiate
// copies. Throws FormatError "source: problem".
std::shared_ptr<GameObject> LoadTemplate(std::string_view json, std::string_view source, std::string_view assetName = {});

}  // namespace engine
