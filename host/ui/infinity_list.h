#pragma once
// A vertically scrolling list or grid that shows any number of entries with
// a fixed set of item objects: ColumnCount x (RowCount + 1), recycled as
// rows scroll in and out. The component sits on the scroll view's content;
// coordinates are the content's, x right from its left edge, y up from its
// top edge (rows lie at negative y). Item objects carry a
// DynamicInfinityItem, which hands its entry (an integer, usually an index
// into the scripts' own data) to script handlers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/ui/ui_math.h"

namespace engine {
class GameObject;
class ScrollRectangle;
class UIRect;
}  // namespace engine

namespace ostrel {

struct DynamicRect {
  engine::Rect2D mRect;
  int Index = -1;

  bool Overlaps(const DynamicRect& o) const { return mRect.Overlaps(o.mRect); }
  bool Overlaps(const engine::Rect2D& r) const { return mRect.Overlaps(r); }
  std::string ToString() const;
};

class DynamicInfinityItem : public engine::Component {
 public:
  DynamicInfinityItem() = default;
  DynamicInfinityItem(const DynamicInfinityItem& o) : engine::Component(o) {}

  std::function<void(int)> OnSelectHandler;
  std::function<void(int)> OnUpdateDataHandler;

  const std::optional<DynamicRect>& DRect() const { return rect_; }
  // A rectangle shows the item's object, none hides it.
  void SetDRect(std::optional<DynamicRect> r);
  // Nothing for missing data; the first entry runs OnInit once.
  void SetData(std::optional<std::int64_t> data);
  std::optional<std::int64_t> GetData() const { return data_; }
  bool isCreated() const { return is_create_; }

  virtual void OnInit() {}
  virtual void OnSelect();
  virtual void OnUpdate();
  virtual void OnRenderer() {}

 private:
  friend class DynamicInfinityListRenderer;
  std::optional<DynamicRect> rect_;
  std::optional<std::int64_t> data_;
  bool is_create_ = false;
};

class DynamicInfinityListRenderer : public engine::Component {
 public:
  DynamicInfinityListRenderer() = default;
  DynamicInfinityListRenderer(const DynamicInfinityListRenderer& o)
      : engine::Component(o),
        CellSize(o.CellSize),
        SpacingSize(o.SpacingSize),
        ColumnCount(o.ColumnCount),
        RowCount(o.RowCount) {}

  glm::vec2 CellSize{100.0f, 100.0f};
  glm::vec2 SpacingSize{0.0f};
  int ColumnCount = 1;
  int RowCount = 1;

  using OnCreate = std::function<void(engine::GameObject*)>;
  // Once; the template must carry a DynamicInfinityItem (ArgumentError
  // otherwise, before anything is made). Bad sizes or counts log and do
  // nothing.
  virtual void InitRendererList(engine::GameObject* itemTemplate, OnCreate onCreate, std::function<void()> onComplete);
  void SetDataProvider(std::vector<std::int64_t> data);
  const std::vector<std::int64_t>& GetDataProvider() const { return data_; }
  // InvalidOperationError when no data was set.
  void RefreshDataProvider();
  // Glides the content so the entry's row comes into view over `delay`
  // seconds of game time (ArgumentError for an index outside the data).
  virtual void LocateRenderItemAtTarget(std::int64_t target, float delay);
  virtual void LocateRenderItemAtIndex(int index, float delay);
  float GetBlockSizeX() const { return CellSize.x + SpacingSize.x; }
  float GetBlockSizeY() const { return CellSize.y + SpacingSize.y; }

  bool hasInited() const { return has_inited_; }
  int rendererCount() const { return renderer_count_; }
  glm::vec2 maskSize() const { return mask_size_; }
  engine::Rect2D rectMask() const { return rect_mask_; }
  bool isGliding() const { return gliding_; }
  // The rectangle of an index, in content coordinates.
  DynamicRect RectOf(int index) const;
  const std::vector<engine::Ref<DynamicInfinityItem>>& items() const { return items_; }

  void Update() override;
  void LateUpdate() override;

  BOOST_DESCRIBE_CLASS(DynamicInfinityListRenderer, (), (CellSize, SpacingSize, ColumnCount, RowCount), (), ())

 private:
  void UpdateDynamicRects(int count);
  void SetListRenderSize(int count);
  void PlaceItem(DynamicInfinityItem& item, int index);
  void UpdateRender();
  void ApplyDataProvider();
  void HideFreeItems();

  engine::Ref<engine::UIRect> content_;
  engine::Ref<engine::ScrollRectangle> scroll_;
  std::vector<engine::Ref<DynamicInfinityItem>> items_;
  std::vector<std::int64_t> data_;
  std::vector<unsigned char> shown_;  // scratch, one per visible index
  bool has_data_ = false;
  bool has_inited_ = false;
  int renderer_count_ = 0;
  int rect_count_ = 0;
  unsigned generation_ = 0;  // bumped by every refill
  glm::vec2 mask_size_{0.0f};
  engine::Rect2D rect_mask_;
  // The glide.
  bool gliding_ = false;
  float glide_t_ = 0, glide_delay_ = 0;
  glm::vec2 glide_from_{0.0f}, glide_to_{0.0f};
};

}  // namespace ostrel
