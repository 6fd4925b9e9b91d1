#pragma once
// The instance holder the resource manager attaches to every object it
// instantiates from a template: destroying the object gives the template's
// asset hold back. A copy of such an object takes a hold of its own when it
// is created, so every copy gives back once.
#include <string>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"
#include "host/resource/asset_refer.h"

namespace ostrel {

class SceneObjectRefer : public engine::Component {
 public:
  SceneObjectRefer() = default;
  // Copies the address; the handle of the copy starts unbound.
  SceneObjectRefer(const SceneObjectRefer& other);

  // Once: a second call logs an error and changes nothing.
  void SetRefer(const std::string& abName, const std::string& assetName);
  bool isInited() const { return is_inited_; }
  const std::string& abName() const { return ab_name_; }
  const std::string& assetName() const { return asset_name_; }
  bool isBound() const { return refer_.IsBind(); }

  void Awake() override;
  void OnDestroy() override;

  BOOST_DESCRIBE_CLASS(SceneObjectRefer, (), (), (), ())

 private:
  bool is_inited_ = false;
  std::string ab_name_;
  std::string asset_name_;
  AssetRefer refer_;
};

}  // namespace ostrel
