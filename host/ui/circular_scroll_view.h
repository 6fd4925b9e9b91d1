#pragma once
// A recycling list of equal cells for a scroll rectangle: only the cells in
// the viewport hold scene objects, moved through a pool from cells that
// scroll out to cells that scroll in; the owner fills a cell whenever one is
// placed by scrolling. Pulling past the end shows a loading tip and asks for
// more cells. Sits on the scroll rectangle's object; the content's first
// child is the cell template.
#include <functional>
#include <memory>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"

namespace engine {
class GameObject;
class ScrollRectangle;
class Tween;
class UIRect;
}  // namespace engine

class UICircularScrollView : public engine::Component,
                             public engine::BeginDragHandler,
                             public engine::DragHandler,
                             public engine::EndDragHandler {
 public:
  enum class Direction { Horizontal = 0, Vertical = 1 };
  enum class LoadingTipStatus { None = 0, WaitRelease = 1, WaitLoad = 2, Loaded = 3 };
  struct CellInfo {
    glm::vec3 pos{0.0f};
    engine::Ref<engine::GameObject> go;
  };
  using UpdateCellFn = std::function<void(int, engine::GameObject*)>;

  UICircularScrollView() = default;
  UICircularScrollView(const UICircularScrollView& o)
      : engine::Component(o),
        m_ChildAlignment(o.m_ChildAlignment),
        m_Row(o.m_Row),
        m_Padding(o.m_Padding),
        m_CellSpacing(o.m_CellSpacing),
        m_LoadingRectTransform(o.m_LoadingRectTransform) {}

  engine::TextAnchor m_ChildAlignment = engine::TextAnchor::UpperCenter;
  int m_Row = 1;
  engine::RectOffset m_Padding;
  float m_CellSpacing = 0;
  engine::Ref<engine::UIRect> m_LoadingRectTransform;

  // Set by scripts, never called here.
  std::function<void(engine::PointerEvent)> OnBeginDragAction, OnDragingAction, OnEndDragAction;

  virtual void Init(UpdateCellFn onUpdateCell) { m_OnUpdateCell = std::move(onUpdateCell); }
  virtual void ShowStartList(int num);
  virtual void AppendList(int num);
  // The cell callback for every cell in view, with indexes from 0.
  virtual void UpdateList();
  // Refreshes one cell counted from 1 (and reports that number).
  virtual void UpdateCell(int index);
  void ScrollTo(int childIndex, float duration);
  void SetScollingCallback(std::function<void(float)> cb) { m_OnScrolling = std::move(cb); }
  void SetLoadMoreAction(std::function<void()> action) { m_OnLoadMore = std::move(action); }
  void OnLoadMoreFinished();
  void DisposeAll() { m_OnUpdateCell = nullptr; }
  int CellCount() const { return static_cast<int>(m_CellInfos.size()); }

  Direction direction() const { return m_Direction; }
  LoadingTipStatus loadingTipStatus() const { return m_LoadingTipStatus; }
  const std::vector<CellInfo>& cellInfos() const { return m_CellInfos; }
  int pooledCount() const { return static_cast<int>(cellPool.size()); }
  int instantiatedCount() const { return instantiated_; }
  glm::vec3 CellPosition(int index) const;
  bool InView(const glm::vec3& pos) const;

  void Awake() override;
  void OnDestroy() override;
  void OnBeginDrag(engine::PointerEvent& e) override;
  void OnDrag(engine::PointerEvent& e) override;
  void OnEndDrag(engine::PointerEvent& e) override;
  void RemapReferences(const engine::ObjectRemap& remap) override;

  BOOST_DESCRIBE_CLASS(UICircularScrollView, (), (m_ChildAlignment, m_Row, m_Padding, m_CellSpacing, m_LoadingRectTransform),
                       (), ())

 protected:
  virtual engine::GameObject* GetCellPoolElement();
  virtual void PutCellToPool(engine::GameObject* cell);

 private:
  void OnValueChanged(glm::vec2 normalized);
  void SetContentSize();
  void AddCells(int from, int to);
  void Place(CellInfo& cell, int index);
  float ContentAlong() const;
  float ViewAlong() const;
  float TipAlong() const;
  int Row() const { return m_Row < 1 ? 1 : m_Row; }

  std::vector<engine::Ref<engine::GameObject>> cellPool;
  engine::Ref<engine::ScrollRectangle> m_ScrollRect;
  engine::Ref<engine::UIRect> m_ContentRectTransform;
  engine::Ref<engine::UIRect> m_ViewRectTransform;
  engine::Ref<engine::GameObject> m_CellPrefab;
  float m_CellHeight = 0, m_CellWidth = 0;
  Direction m_Direction = Direction::Vertical;
  int m_Start_Count = 1;
  int m_MaxCount = -1;
  bool m_IsInited = false;
  bool m_IsClearList = false;
  UpdateCellFn m_OnUpdateCell;
  std::function<void(float)> m_OnScrolling;
  bool m_EnableLoadMore = false;
  std::function<void()> m_OnLoadMore;
  LoadingTipStatus m_LoadingTipStatus = LoadingTipStatus::None;
  std::vector<CellInfo> m_CellInfos;
  std::shared_ptr<engine::Tween> scroll_tween_;
  unsigned generation_ = 0;  // bumped by every rebuild
  int instantiated_ = 0;
};
