/*
 * Gives every entry of the list a computed position but a scene object only while it is in view.
 * Awake measures the template and builds a first list; ShowStartList replaces the list and
 * AppendList extends it, both through AddCells. Scroll events then reach OnValueChanged, which
 * pools cells that left the view, places those that entered and runs the owner's callback on them.
 * Callbacks may rebuild the list or destroy the component, so the loops check a self reference and
 * generation_ after each one. Loading more is a separate state machine, driven by OnDrag,
 * OnEndDrag and OnLoadMoreFinished.
 */
#include "host/ui/circular_scroll_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/assets/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/transform.h"
#include "engine/tween/tweens.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "lua/lua.h"

using ostrel::LogSystem;

void UICircularScrollView::RemapReferences(const engine::ObjectRemap& remap) { engine::RemapRefFields(*this, remap); }

// A return before the template is found leaves m_CellPrefab empty, so ShowStartList does nothing,
// m_IsInited stays false, and appending, scrolling to a cell and scroll events are ignored.
void UICircularScrollView::Awake() {
  m_ScrollRect = gameObject()->GetComponent<engine::ScrollRectangle>();
  if (!m_ScrollRect || !m_ScrollRect->content) {
    LogSystem::Error("UICircularScrollView on {0}: needs a scroll rectangle with content", gameObject()->name());
    return;
  }
  if (m_Row < 1) LogSystem::Error("UICircularScrollView on {0}: m_Row {1} counts as 1", gameObject()->name(), m_Row);
  m_ContentRectTransform = m_ScrollRect->content;
  m_ViewRectTransform = m_ScrollRect->viewRect();
  // The padding insets the viewport from where it is: for the usual
  // viewport stretched over its parent, its offsets become (left, bottom)
  // and -(right, top).
  if (auto* view = m_ViewRectTransform.get()) {
    view->SetOffsetMin(view->offsetMin() + glm::vec2(m_Padding.left, m_Padding.bottom));
    view->SetOffsetMax(view->offsetMax() - glm::vec2(m_Padding.right, m_Padding.top));
  }
  // Only a purely vertical scroll rectangle gives a vertical list; one that scrolls both ways, or
  // neither way, is laid out horizontally.
  m_Direction = m_ScrollRect->vertical && !m_ScrollRect->horizontal ? Direction::Vertical : Direction::Horizontal;
  engine::Transform* content = m_ContentRectTransform.get();
  if (content->childCount() == 0) {
    LogSystem::Error("UICircularScrollView on {0}: the content has no cell template", gameObject()->name());
    return;
  }
  m_CellPrefab = content->GetChild(0)->gameObject();
  // The template stays hidden as the source that GetCellPoolElement clones; it is not a cell of
  // the list itself.
  m_CellPrefab->SetActive(false);
  auto* cell_rect = dynamic_cast<engine::UIRect*>(m_CellPrefab->transform());
  if (!cell_rect || cell_rect->size().x <= 0 || cell_rect->size().y <= 0) {
    LogSystem::Error("UICircularScrollView on {0}: the cell template needs a positive size", gameObject()->name());
    return;
  }
  // Read before the anchors change below, because the size of a stretched rectangle depends on its
  // anchors.
  m_CellWidth = cell_rect->size().x;
  m_CellHeight = cell_rect->size().y;
  const int a = static_cast<int>(m_ChildAlignment);
  // The alignment value is read as a 3 by 3 grid, row by row from the top left: 5 gives column 2
  // and row 1, so the anchor (1.0, 0.5). Anchor and pivot share that point, so a cell at position
  // zero sits exactly on it.
  const glm::vec2 anchor{(a % 3) * 0.5f, 1.0f - (a / 3) * 0.5f};
  cell_rect->SetAnchorMin(anchor);
  cell_rect->SetAnchorMax(anchor);
  cell_rect->SetPivot(anchor);
  m_EnableLoadMore = static_cast<bool>(m_LoadingRectTransform);
  if (auto* tip = m_LoadingRectTransform.get()) tip->gameObject()->SetActive(false);
  m_ScrollRect->onValueChanged.Add(
      engine::Delegate<void(glm::vec2)>::Bind(this, &UICircularScrollView::OnValueChanged));
  // One cell more than fits the content's height as it is laid out at the start: 250 high with
  // cells of 100 gives 3 + 1 = 4.
  m_Start_Count = static_cast<int>(std::ceil(m_ContentRectTransform->size().y / m_CellHeight)) + 1;
  ShowStartList(m_Start_Count);
}

void UICircularScrollView::OnDestroy() {
  if (scroll_tween_) scroll_tween_->Kill();
  scroll_tween_.reset();
  // The delegate is built again from the same object and method, which is what identifies the one
  // added in Awake.
  if (auto* s = m_ScrollRect.get())
    s->onValueChanged.Remove(engine::Delegate<void(glm::vec2)>::Bind(this, &UICircularScrollView::OnValueChanged));
}

glm::vec3 UICircularScrollView::CellPosition(int index) const {
  const int line = index / Row(), r = index % Row();
  const float w = m_CellWidth + m_CellSpacing, h = m_CellHeight + m_CellSpacing;
  if (m_Direction == Direction::Horizontal) return {line * w, -r * h, 0};
  return {r * w, -line * h, 0};
}

float UICircularScrollView::ContentAlong() const {
  auto* c = m_ContentRectTransform.get();
  if (!c) return 0;
  return m_Direction == Direction::Vertical ? c->anchoredPosition().y : c->anchoredPosition().x;
}

float UICircularScrollView::ViewAlong() const {
  auto* v = m_ViewRectTransform.get();
  if (!v) return 0;
  return m_Direction == Direction::Vertical ? v->size().y : v->size().x;
}

float UICircularScrollView::TipAlong() const {
  auto* t = m_LoadingRectTransform.get();
  if (!t) return 0;
  return m_Direction == Direction::Vertical ? t->size().y : t->size().x;
}

// Inclusive at both edges.
bool UICircularScrollView::InView(const glm::vec3& pos) const {
  // A cell's position plus the content's offset is its place relative to the viewport's start. In
  // a vertical list with cells 50 high and a view of 200, content at 120 puts a cell at -120 on 0
  // (in), one at -60 on 60 (out above) and one at -320 on -200 (just in).
  const float c = ContentAlong();
  if (m_Direction == Direction::Vertical) {
    const float p = c + pos.y;
    return p >= -ViewAlong() && p <= m_CellHeight;
  }
  const float p = c + pos.x;
  return p >= -m_CellWidth && p <= ViewAlong();
}

engine::GameObject* UICircularScrollView::GetCellPoolElement() {
  engine::GameObject* go = nullptr;
  // Pooled objects may have been destroyed meanwhile; their references come back null and are
  // dropped until a live one turns up or the pool is empty.
  while (!cellPool.empty() && !go) {
    go = cellPool.back().get();
    cellPool.pop_back();
  }
  if (!go) {
    go = engine::Instantiate(*m_CellPrefab, m_ContentRectTransform.get());
    if (!go) return nullptr;
    ++instantiated_;
  }
  go->transform()->SetParent(m_ContentRectTransform.get(), false);
  go->transform()->SetLocalPosition(glm::vec3(0.0f));
  go->transform()->SetLocalScale(glm::vec3(1.0f));
  // Needed for both sources: pooled objects were switched off by PutCellToPool, and clones come
  // from the inactive template.
  go->SetActive(true);
  return go;
}

// The object stays a child of the content, only inactive. The caller must drop its own reference
// to it, or two entries could end up sharing one object.
void UICircularScrollView::PutCellToPool(engine::GameObject* cell) {
  if (!cell) return;
  cell->SetActive(false);
  cellPool.emplace_back(cell);
}

void UICircularScrollView::Place(CellInfo& cell, int index) {
  engine::GameObject* go = GetCellPoolElement();
  if (!go) return;
  if (auto* r = dynamic_cast<engine::UIRect*>(go->transform())) r->SetAnchoredPosition(glm::vec2(cell.pos));
  go->SetName(std::to_string(index));
  cell.go = go;
}

void UICircularScrollView::SetContentSize() {
  auto* c = m_ContentRectTransform.get();
  if (!c) return;
  // Whole lines (a part-filled last line still needs its room), never below
  // zero, plus the loading tip while a load is under way.
  const int n = static_cast<int>(m_CellInfos.size());
  // Rounds up: 7 cells in rows of 2 make (7 + 1) / 2 = 4 lines, which at 50 each with spacing 10
  // take 50 * 4 + 10 * 3 = 230. With no cells the sum is minus one spacing, hence the floor at
  // zero.
  const int lines = (n + Row() - 1) / Row();
  const float cell = m_Direction == Direction::Vertical ? m_CellHeight : m_CellWidth;
  float size = std::max(0.0f, cell * lines + m_CellSpacing * (lines - 1));
  if (m_LoadingTipStatus == LoadingTipStatus::WaitLoad) size += TipAlong();
  c->SetSizeWithCurrentAnchors(
      m_Direction == Direction::Vertical ? engine::UIRect::Axis::Vertical : engine::UIRect::Axis::Horizontal, size);
}

// Adds the entries from `from` up to but not including `to`; `from` must equal the current count,
// since entries are pushed at the end and then looked up by index. Cells placed here get no
// callback, so the owner calls UpdateList to fill them.
void UICircularScrollView::AddCells(int from, int to) {
  m_CellInfos.reserve(static_cast<std::size_t>(to));
  for (int i = from; i < to; ++i) {
    CellInfo info;
    info.pos = CellPosition(i);
    m_CellInfos.push_back(info);
  }
  SetContentSize();
  for (int i = from; i < to; ++i)
    if (InView(m_CellInfos[i].pos)) Place(m_CellInfos[i], i);
}

void UICircularScrollView::ShowStartList(int num) {
  if (!m_CellPrefab) return;
  if (num < 0) {
    LogSystem::Error("UICircularScrollView.ShowStartList: {0} cells is no count", num);
    num = 0;
  }
  // Tells a callback loop further up the stack that its indexes belong to the old list. It must
  // change before the entries do.
  ++generation_;
  // Objects go back to the pool before the entries are cleared; otherwise they would stay visible
  // with nothing pointing at them.
  for (auto& cell : m_CellInfos)
    if (auto* go = cell.go.get()) PutCellToPool(go);
  m_CellInfos.clear();
  m_IsClearList = true;
  AddCells(0, num);
  m_MaxCount = num;
  m_IsInited = true;
}

void UICircularScrollView::AppendList(int num) {
  if (!m_IsInited) return;
  if (num <= 0) {
    if (num < 0) LogSystem::Error("UICircularScrollView.AppendList: {0} cells is no count", num);
    return;
  }
  // Existing entries keep their indexes, so generation_ is left alone and a running loop simply
  // goes on into the new ones.
  m_MaxCount += num;
  AddCells(static_cast<int>(m_CellInfos.size()), m_MaxCount);
}

void UICircularScrollView::OnValueChanged(glm::vec2 normalized) {
  if (!m_IsInited) return;
  engine::Ref<UICircularScrollView> self = this;
  const unsigned generation = generation_;
  // By index over the list as it is now: a callback may rebuild it.
  for (std::size_t i = 0; i < m_CellInfos.size(); ++i) {
    // Not used after the callback below, because an append inside it may reallocate the vector and
    // leave this reference dangling.
    CellInfo& cell = m_CellInfos[i];
    const bool in = InView(cell.pos);
    engine::GameObject* go = cell.go.get();
    // Entries are handled in index order. Scrolling forward, the low ones are pooled before the
    // high ones need objects; scrolling back it is the other way round, so a few extra clones may
    // be made, which then stay in the pool.
    if (!in && go) {
      PutCellToPool(go);
      cell.go.reset();
    } else if (in && !go) {
      Place(cell, static_cast<int>(i));
      if (m_OnUpdateCell && cell.go) {
        // Called through a copy, because the callback may replace or clear m_OnUpdateCell while it
        // is running.
        auto cb = m_OnUpdateCell;
        cb(static_cast<int>(i), cell.go.get());
        // The reference is tested first: once the component is destroyed, generation_ may no
        // longer be read.
        if (!self || generation != generation_) return;
      }
    }
  }
  if (m_OnScrolling) {
    auto cb = m_OnScrolling;
    cb(m_Direction == Direction::Vertical ? normalized.y : normalized.x);
  }
}

void UICircularScrollView::UpdateList() {
  engine::Ref<UICircularScrollView> self = this;
  const unsigned generation = generation_;
  for (std::size_t i = 0; i < m_CellInfos.size(); ++i) {
    engine::GameObject* go = m_CellInfos[i].go.get();
    // Entries without an object are skipped, not placed; placing is left to scrolling and
    // AddCells.
    if (!go || !InView(m_CellInfos[i].pos) || !m_OnUpdateCell) continue;
    auto cb = m_OnUpdateCell;
    cb(static_cast<int>(i), go);
    if (!self || generation != generation_) return;
  }
}

void UICircularScrollView::UpdateCell(int index) {
  // Counted from 1; outside the list nothing happens.
  if (index < 1 || index > static_cast<int>(m_CellInfos.size())) return;
  CellInfo& cell = m_CellInfos[index - 1];
  engine::GameObject* go = cell.go.get();
  if (go && InView(cell.pos) && m_OnUpdateCell) {
    auto cb = m_OnUpdateCell;
    cb(index, go);
  }
}

void UICircularScrollView::ScrollTo(int childIndex, float duration) {
  auto* content = m_ContentRectTransform.get();
  if (!content || !m_IsInited) return;
  // An index past the end goes to the last cell.
  const glm::vec3 pos = CellPosition(std::clamp(childIndex - 1, 0, std::max(CellCount() - 1, 0)));
  // Along the direction only; the content keeps its place across it. A
  // horizontal list moves left, so the cell lands at the left edge.
  glm::vec2 target = content->anchoredPosition();
  if (m_Direction == Direction::Vertical)
    target.y = std::fabs(pos.y);
  else
    target.x = -std::fabs(pos.x);
  if (target == content->anchoredPosition()) return;
  if (scroll_tween_) scroll_tween_->Kill();
  // Leftover scroll speed would otherwise move the content against the tween.
  if (auto* s = m_ScrollRect.get()) s->StopMovement();
  scroll_tween_ = engine::Tweens::AnchorPos(content, target, std::max(duration, 0.0f));
}

void UICircularScrollView::OnBeginDrag(engine::PointerEvent&) {}

void UICircularScrollView::OnDrag(engine::PointerEvent& e) {
  if (!m_EnableLoadMore || e.button != engine::PointerButton::Left || !m_LoadingRectTransform) return;
  auto* content = m_ContentRectTransform.get();
  if (!content) return;
  const float content_size = m_Direction == Direction::Vertical ? content->size().y : content->size().x;
  // A list shorter than its viewport cannot be pulled for more, and a load under way must finish
  // before another can be armed.
  if (ViewAlong() > content_size || m_LoadingTipStatus == LoadingTipStatus::WaitLoad) return;
  // A horizontal list pulls past its end towards negative x.
  const float along = m_Direction == Direction::Vertical ? ContentAlong() : -ContentAlong();
  // How far the content's end has been pulled inside the viewport's end: view 400, content 1000
  // and offset 650 give 50, enough for a tip of 50. Once reached, the state holds until the
  // release, even if the drag goes back.
  const float pull = ViewAlong() - content_size + along;
  if (pull >= TipAlong() && m_LoadingTipStatus == LoadingTipStatus::None)
    m_LoadingTipStatus = LoadingTipStatus::WaitRelease;
}

void UICircularScrollView::OnEndDrag(engine::PointerEvent& e) {
  if (!m_EnableLoadMore || e.button != engine::PointerButton::Left || !m_LoadingRectTransform) return;
  if (m_LoadingTipStatus != LoadingTipStatus::WaitRelease) return;
  // Set before SetContentSize, which adds room for the tip only in this state, and before the
  // callback, so a load that finishes at once can already call OnLoadMoreFinished.
  m_LoadingTipStatus = LoadingTipStatus::WaitLoad;
  m_LoadingRectTransform->gameObject()->SetActive(true);
  SetContentSize();
  if (m_OnLoadMore) {
    auto cb = m_OnLoadMore;
    cb();
  }
}

// Only closes the waiting state and takes back the tip's room; new cells come from a separate
// AppendList call.
void UICircularScrollView::OnLoadMoreFinished() {
  if (m_LoadingTipStatus != LoadingTipStatus::WaitLoad) return;
  m_LoadingTipStatus = LoadingTipStatus::None;
  if (auto* tip = m_LoadingRectTransform.get()) tip->gameObject()->SetActive(false);
  SetContentSize();
}

// Scripts meet two ways of counting here: scrolling and UpdateList report indexes from 0, while
// UpdateCell and ScrollTo take them from 1.
OSTREL_SCRIPT_CLASSES(circular_scroll_view_classes) {
  ostrel::lua::Class<UICircularScrollView>("", "UICircularScrollView")
      .Base<engine::Component>()
      .Method("Init", [](UICircularScrollView& v, UICircularScrollView::UpdateCellFn fn) { v.Init(std::move(fn)); })
      .Method("ShowStartList", [](UICircularScrollView& v, int n) { v.ShowStartList(n); })
      .Method("AppendList", [](UICircularScrollView& v, int n) { v.AppendList(n); })
      .Method("UpdateList", [](UICircularScrollView& v) { v.UpdateList(); })
      .Method("UpdateCell", [](UICircularScrollView& v, int i) { v.UpdateCell(i); })
      .Method("ScrollTo", &UICircularScrollView::ScrollTo)
      .Method("SetScollingCallback", &UICircularScrollView::SetScollingCallback)
      .Method("SetLoadMoreAction", &UICircularScrollView::SetLoadMoreAction)
      .Method("OnLoadMoreFinished", &UICircularScrollView::OnLoadMoreFinished)
      .Method("DisposeAll", &UICircularScrollView::DisposeAll)
      .Property("CellCount", &UICircularScrollView::CellCount)
      .Field("OnBeginDragAction", &UICircularScrollView::OnBeginDragAction)
      .Field("OnDragingAction", &UICircularScrollView::OnDragingAction)
      .Field("OnEndDragAction", &UICircularScrollView::OnEndDragAction);
}
