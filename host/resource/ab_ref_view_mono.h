#pragma once
// Debug listing of the bundle holds: once started, it shows the reference
// manager's live record list (creation order). It only reads.
#include <vector>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"
#include "host/resource/ab_ref_manager.h"

namespace ostrel {

class ABRefViewMono : public engine::Component {
 public:
  void Start() override;

  // Empty before Start, and once the manager it took the list from is gone.
  const std::vector<ABRefInfo*>& refInfos() const;

  BOOST_DESCRIBE_CLASS(ABRefViewMono, (), (), (), ())

 private:
  const ABRefManager* manager_ = nullptr;  // whose list it shows
};

}  // namespace ostrel
