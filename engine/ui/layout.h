#pragma once
// Layout groups as the engine arranges them: horizontal, vertical and grid
// groups place their active children (that do not ignore layout) with
// padding, spacing and child alignment, keeping each child's size (a grid
// gives every child the cell size). A content size fitter on a group's
// object sizes it to the group's preferred size first. Rebuilt after late
// update when anything they depend on changed, or on ForceRebuild.
#include <climits>
#include <cstdint>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

#include "engine/ui/text.h"
#include "engine/ui/ui_behaviour.h"

namespace engine {

class UIRect;

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  // Summed wide: script-set paddings may be anything.
  int horizontal() const { return Sum(left, right); }
  int vertical() const { return Sum(top, bottom); }
  static int Sum(int a, int b) {
    const long long s = static_cast<long long>(a) + b;
    return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s);
  }
};
BOOST_DESCRIBE_STRUCT(RectOffset, (), (left, right, top, bottom))

// Per-child settings: leave it out of layout, or state its preferred size
// (-1: none).
class LayoutElement : public UIBehaviour {
 public:
  bool ignoreLayout = false;
  float preferredWidth = -1;
  float preferredHeight = -1;
  BOOST_DESCRIBE_CLASS(LayoutElement, (), (ignoreLayout, preferredWidth, preferredHeight), (), ())
};

enum class FitMode { Unconstrained, MinSize, PreferredSize };
BOOST_DESCRIBE_ENUM(FitMode, Unconstrained, MinSize, PreferredSize)

class ContentSizeFitter : public UIBehaviour {
 public:
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;
  BOOST_DESCRIBE_CLASS(ContentSizeFitter, (), (horizontalFit, verticalFit), (), ())
};

class LayoutController : public UIBehaviour {
 public:
  void OnEnable() override;
  void OnDisable() override;
  void SetDirty() { dirty_ = true; }
  // Rebuilds when marked dirty or when its size or its children changed.
  void RebuildIfChanged();
  // Lays out every group under `root` (itself included) now, parents first.
  static void ForceRebuild(UIRect& root);

 protected:
  LayoutController() = default;
  LayoutController(const LayoutController& o) : UIBehaviour(o) {}
  virtual void Rebuild() = 0;
  // A digest of what the layout depends on.
  virtual std::uint64_t Signature() = 0;

 private:
  std::uint64_t last_signature_ = 0;
  bool dirty_ = true;
};

class LayoutGroup : public LayoutController {
 public:
  RectOffset padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // The children it arranges, in sibling order.
  std::vector<UIRect*> rectChildren() const;
  virtual glm::vec2 preferredSize() const = 0;
  glm::vec2 minSize() const { return {static_cast<float>(padding.horizontal()), static_cast<float>(padding.vertical())}; }

  BOOST_DESCRIBE_CLASS(LayoutGroup, (), (padding, childAlignment), (), ())

 protected:
  LayoutGroup() = default;
  LayoutGroup(const LayoutGroup& o) : LayoutController(o), padding(o.padding), childAlignment(o.childAlignment) {}
  void Rebuild() override;
  std::uint64_t Signature() override;
  virtual void Arrange(const std::vector<UIRect*>& children) = 0;
  UIRect* rect() const;
  // 0, 0.5 or 1 along the axis (x from the left, y from the top).
  float Alignment(int axis) const;
  // Where the content starts along the axis for content of this size.
  float StartOffset(int axis, float contentSize) const;
  // Puts the child's edge at `pos` from the parent's left (x) or top (y).
  static void SetChildAlongAxis(UIRect& child, int axis, float pos, float size);
};

// Horizontal (axis 0) or vertical (axis 1) row.
class LinearLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  glm::vec2 preferredSize() const override;
  BOOST_DESCRIBE_CLASS(LinearLayoutGroup, (LayoutGroup), (spacing), (), ())

 protected:
  explicit LinearLayoutGroup(int axis) : axis_(axis) {}
  LinearLayoutGroup(const LinearLayoutGroup&) = default;
  void Arrange(const std::vector<UIRect*>& children) override;

 private:
  int axis_;
};

class HorizontalLayoutGroup : public LinearLayoutGroup {
 public:
  HorizontalLayoutGroup() : LinearLayoutGroup(0) {}
  HorizontalLayoutGroup(const HorizontalLayoutGroup&) = default;
  BOOST_DESCRIBE_CLASS(HorizontalLayoutGroup, (LinearLayoutGroup), (), (), ())
};

class VerticalLayoutGroup : public LinearLayoutGroup {
 public:
  VerticalLayoutGroup() : LinearLayoutGroup(1) {}
  VerticalLayoutGroup(const VerticalLayoutGroup&) = default;
  BOOST_DESCRIBE_CLASS(VerticalLayoutGroup, (LinearLayoutGroup), (), (), ())
};

enum class GridCorner { UpperLeft, UpperRight, LowerLeft, LowerRight };
BOOST_DESCRIBE_ENUM(GridCorner, UpperLeft, UpperRight, LowerLeft, LowerRight)
enum class GridAxis { Horizontal, Vertical };
BOOST_DESCRIBE_ENUM(GridAxis, Horizontal, Vertical)
enum class GridConstraint { Flexible, FixedColumnCount, FixedRowCount };
BOOST_DESCRIBE_ENUM(GridConstraint, Flexible, FixedColumnCount, FixedRowCount)

class GridLayoutGroup : public LayoutGroup {
 public:
  GridLayoutGroup() = default;
  GridLayoutGroup(const GridLayoutGroup&) = default;

  glm::vec2 cellSize{100.0f};
  glm::vec2 spacing{0.0f};
  GridCorner startCorner = GridCorner::UpperLeft;
  GridAxis startAxis = GridAxis::Horizontal;
  GridConstraint constraint = GridConstraint::Flexible;
  int constraintCount = 2;

  // Columns and rows the children take in the current size.
  glm::ivec2 CellCounts(int childCount) const;
  glm::vec2 preferredSize() const override;

  BOOST_DESCRIBE_CLASS(GridLayoutGroup, (LayoutGroup), (cellSize, spacing, startCorner, startAxis, constraint,
                                                         constraintCount),
                       (), ())

 protected:
  void Arrange(const std::vector<UIRect*>& children) override;
};

}  // namespace engine
