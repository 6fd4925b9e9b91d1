#pragma once
// The base of the UI components the pointer-event walk looks at; the kind
// lets one cast per component find what it is.
#include "engine/core/component.h"

namespace engine {

class UIBehaviour : public Component {
 public:
  enum class Kind { Other, Canvas, CanvasGroup, RectMask, Graphic };
  Kind uiKind() const { return kind_; }

 protected:
  explicit UIBehaviour(Kind kind = Kind::Other) : kind_(kind) {}
  UIBehaviour(const UIBehaviour&) = default;

 private:
  Kind kind_;
};

}  // namespace engine
