/*
 * Three components page a horizontal scroll rectangle by writing its normalized position, 0 at the
 * first page and 1 at the last. In each, a release of the pointer or a page request picks a target
 * page, and Update then moves the content there over the following frames; touching or dragging
 * interrupts that motion. PageScroller lays its pages out itself and counts them from 1, while
 * ScrollPageTool and ScrollPageHelper count from 0 and work on content that is already arranged.
 * PageScroller has no pages until Init has run, and ScrollPageHelper depends on the position table
 * that RefreshPosList builds. The last block exposes all three to Lua.
 */
#include "host/ui/page_scroller.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/runtime/time.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_math.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "lua/lua.h"

namespace ostrel {

// PageScroller

void PageScroller::RemapReferences(const engine::ObjectRemap& remap) { engine::RemapRefFields(*this, remap); }

// Collects the content's rectangles as pages, once. The flag is set only after the check, so a
// call that failed for lack of a scroll rectangle or content can be repeated later.
void PageScroller::Init() {
  if (is_init_) return;
  auto* scroll = scrollRect.get();
  if (!scroll || !scroll->content) {
    LogSystem::Error("PageScroller on {0}: needs a scroll rectangle with content", gameObject()->name());
    return;
  }
  is_init_ = true;
  view_width_ = scroll->viewRect() ? scroll->viewRect()->size().x : 0;
  page_list_.clear();
  engine::UIRect* content = scroll->content.get();
  for (int i = 0; i < content->childCount(); ++i) {
    auto* page = dynamic_cast<engine::UIRect*>(content->GetChild(i));
    if (!page) continue;
    // Pivot and anchors all go to the top left corner, because Arrange gives each page an offset
    // measured from there.
    page->SetPivot({0, 1});
    page->SetAnchorMin({0, 1});
    page->SetAnchorMax({0, 1});
    page->gameObject()->SetActive(true);
    page_list_.emplace_back(page);
  }
  Arrange();
}

// Puts pages side by side, one view width apart, using the width Init measured. With a view of
// 800, horPad 20 and three pages, the x offsets are 10, 810 and 1610 and the content is 2400 wide.
// Ends by scrolling back to the start.
void PageScroller::Arrange() {
  auto* scroll = scrollRect.get();
  if (!scroll || !scroll->content) return;
  for (std::size_t k = 0; k < page_list_.size(); ++k)
    if (auto* page = page_list_[k].get())
      page->SetAnchoredPosition({horPad * 0.5f + view_width_ * k, -static_cast<float>(topPad)});
  scroll->content->SetSizeWithCurrentAnchors(engine::UIRect::Axis::Horizontal,
                                             view_width_ * static_cast<float>(page_list_.size()));
  SetPosition(0);
}

float PageScroller::Position() const {
  auto* s = scrollRect.get();
  return s ? s->horizontalNormalizedPosition() : 0.0f;
}

void PageScroller::SetPosition(float p) {
  if (auto* s = scrollRect.get()) s->SetHorizontalNormalizedPosition(p);
}

// A single page sits at 0.
float PageScroller::PagePosition(int page) const {
  // The content is n views wide, so it can scroll n - 1 views and neighbouring pages lie 1 / (n -
  // 1) apart. Page 3 of 5 is at 2 / 4 = 0.5.
  const int n = totalPage();
  return n > 1 ? static_cast<float>(page - 1) / static_cast<float>(n - 1) : 0.0f;
}

void PageScroller::GotoPage(int page) {
  // The inner max keeps the upper bound at 1 when there are no pages; std::clamp requires that it
  // not be below the lower one.
  page = std::clamp(page, 1, std::max(totalPage(), 1));
  from_position_ = Position();
  target_position_ = PagePosition(page);
  move_sec_used_ = 0;
  // A zero total makes Update finish in its next call instead of spending turnPageSec on no
  // distance.
  move_sec_total_ = engine::NearlyEqual(from_position_, target_position_) ? 0.0f : turnPageSec;
  is_auto_moving_ = true;
  // The page and the motion are stored before the callback runs, so a handler that calls GotoPage
  // again overrides this move. Calling a copy lets the handler replace onPageChange while it is
  // running. Going to the page already current moves the content but reports nothing.
  if (page != cur_page_) {
    cur_page_ = page;
    if (onPageChange) {
      auto cb = onPageChange;
      cb(cur_page_);
    }
  }
  LogSystem::Info("goto page {0}", page);
}

void PageScroller::GoNextPage() { GotoPage(std::min(cur_page_ + 1, std::max(totalPage(), 1))); }
void PageScroller::GoPrePage() { GotoPage(std::max(cur_page_ - 1, 1)); }

void PageScroller::Update() {
  if (!is_auto_moving_) return;
  move_sec_used_ += engine::Time::deltaTime();
  // Linear motion: f is the share of the time used, capped at 1 so that a long frame cannot
  // overshoot the target.
  float f = move_sec_total_ > 0 ? move_sec_used_ / move_sec_total_ : 1.0f;
  if (f >= 1) {
    f = 1;
    is_auto_moving_ = false;
  }
  // Halts the scroll rectangle's own movement, which would otherwise compete with the position set
  // next.
  if (auto* s = scrollRect.get()) s->StopMovement();
  SetPosition(from_position_ + (target_position_ - from_position_) * f);
}

// A touch stops the glide where it is. cur_page_ already names the page it was heading for, and
// OnPointerUp measures from that page.
void PageScroller::OnPointerDown(engine::PointerEvent&) { is_auto_moving_ = false; }

// Keeps the latest speed_count_ speeds: when the queue is full the oldest is shifted out and the
// new one takes the last slot. A frame with no elapsed time is skipped, as it would divide by
// zero.
void PageScroller::OnDrag(engine::PointerEvent& e) {
  const float dt = engine::Time::deltaTime();
  if (dt <= 0) return;
  if (samples_ == speed_count_) {
    std::copy(last_speed_queue_.begin() + 1, last_speed_queue_.end(), last_speed_queue_.begin());
    --samples_;
  }
  last_speed_queue_[samples_++] = e.delta.x / dt;
}

// Decides by speed first, then by distance. The queued speeds are averaged and the queue emptied
// for the next drag; a pointer moving right (positive) pulls the previous page in.
void PageScroller::OnPointerUp(engine::PointerEvent&) {
  float speed = 0;
  for (int i = 0; i < samples_; ++i) speed += last_speed_queue_[i];
  if (samples_ > 0) speed /= static_cast<float>(samples_);
  samples_ = 0;
  if (std::fabs(speed) >= edgeSpeed) {
    if (speed > 0)
      GoPrePage();
    else
      GoNextPage();
    return;
  }
  const int n = totalPage();
  if (n <= 1) {
    BackCurPage();
    return;
  }
  // edgePercent is a share of the gap between pages. With 5 pages and edgePercent 0.3 the share is
  // 0.3 / 4 = 0.075, so from page 2 at 0.25 a release at 0.175 or less goes back, 0.325 or more
  // goes on, and anything between returns. The early exit for a single page keeps n - 1 from being
  // zero here.
  const float here = PagePosition(cur_page_), share = edgePercent / static_cast<float>(n - 1);
  const float p = Position();
  if (p <= here - share)
    GoPrePage();
  else if (p >= here + share)
    GoNextPage();
  else
    BackCurPage();
}

// ScrollPageTool

void ScrollPageTool::RemapReferences(const engine::ObjectRemap& remap) { engine::RemapRefFields(*this, remap); }

void ScrollPageTool::Start() {
  if (auto* grid = itemConnect.get()) m_content = grid->transform();
  RegisterButtons();
  // A script that set the pages up before the first frame keeps them.
  if (inited_by_script_) return;
  SetPageCount(m_content ? m_content->childCount() : 0);
  ChangePage(0, false);
}

// Takes back what RegisterButtons added, with delegates bound to the same object and methods, so
// that the buttons do not call into a destroyed component.
void ScrollPageTool::OnDestroy() {
  if (!isRegistEvent) return;
  if (auto* b = pageLastButton.get()) b->onClick.Remove(engine::Delegate<void()>::Bind(this, &ScrollPageTool::OnLast));
  if (auto* b = pageNextButton.get()) b->onClick.Remove(engine::Delegate<void()>::Bind(this, &ScrollPageTool::OnNext));
}

void ScrollPageTool::RegisterButtons() {
  // Both Start and InitManager come through here; without the flag one click would run its handler
  // twice.
  if (isRegistEvent) return;
  isRegistEvent = true;
  if (auto* b = pageLastButton.get()) b->onClick.Add(engine::Delegate<void()>::Bind(this, &ScrollPageTool::OnLast));
  if (auto* b = pageNextButton.get()) b->onClick.Add(engine::Delegate<void()>::Bind(this, &ScrollPageTool::OnNext));
}

void ScrollPageTool::SetPageCount(int count) {
  // m_pageAreaSize is the normalized gap between two pages, 0.25 for 5 pages. OnEndDrag scales its
  // distance threshold by it.
  m_pageCount = std::max(count, 0);
  // One page or none has nowhere to go.
  m_pageAreaSize = m_pageCount > 1 ? 1.0f / static_cast<float>(m_pageCount - 1) : 0.0f;
}

void ScrollPageTool::InitManager(int pageNum, int targetPage, bool isShowAnim) {
  // Marks the pages as set up, so that a later Start does not recount them from the children and
  // return to page 0.
  inited_by_script_ = true;
  if (!m_content)
    if (auto* grid = itemConnect.get()) m_content = grid->transform();
  RegisterButtons();
  SetPageCount(pageNum);
  ChangePage(targetPage, isShowAnim);
}

void ScrollPageTool::InitManager(int allItemNum, glm::vec2 pageItemSize, bool isNeedChangeSize, int pageNum,
                                 bool isShowAnim) {
  inited_by_script_ = true;
  if (!m_content)
    if (auto* grid = itemConnect.get()) m_content = grid->transform();
  RegisterButtons();
  const int per_page = static_cast<int>(pageItemSize.x * pageItemSize.y);
  // A page size without items would divide by zero below. The previous page count and page stay in
  // force.
  if (per_page <= 0) {
    LogSystem::Error("ScrollPageTool.InitManager: {0} x {1} items a page is no size", pageItemSize.x, pageItemSize.y);
    return;
  }
  // Rounds up, so a partly filled page counts: 25 items at 4 x 3 a page give (25 + 11) / 12 = 3
  // pages.
  SetPageCount((std::max(allItemNum, 0) + per_page - 1) / per_page);
  ChangePage(pageNum, isShowAnim);
  auto* grid = itemConnect.get();
  auto* rt = grid ? dynamic_cast<engine::UIRect*>(grid->transform()) : nullptr;
  if (isNeedChangeSize && rt) {
    // Each column counts with its spacing, the last one too, which keeps all pages equally wide: 3
    // pages of 4 columns with cells of 100 and spacing 10 make 1320. The height has one gap fewer
    // than rows, plus the padding.
    const float w = m_pageCount * pageItemSize.x * (grid->cellSize.x + grid->spacing.x);
    const float h = pageItemSize.y * grid->cellSize.y + grid->padding.top + grid->padding.bottom +
                    (pageItemSize.y - 1) * grid->spacing.y;
    rt->SetSizeWithCurrentAnchors(engine::UIRect::Axis::Horizontal, w);
    rt->SetSizeWithCurrentAnchors(engine::UIRect::Axis::Vertical, h);
  }
}

float ScrollPageTool::Position() const {
  auto* s = scrollRect.get();
  return s ? s->horizontalNormalizedPosition() : 0.0f;
}

void ScrollPageTool::SetPosition(float p) {
  if (auto* s = scrollRect.get()) s->SetHorizontalNormalizedPosition(p);
}

// Clamps any page number into range, so callers such as OnEndDrag may pass one past either end.
// OnChangePage is raised even if the page stays the same.
void ScrollPageTool::ChangePage(int pageNum, bool isShowAnim) {
  m_nowPage = std::clamp(pageNum, 0, std::max(m_pageCount - 1, 0));
  UpdateLabelAndButtons();
  if (isShowAnim) {
    scrollTargetValue = PagePosition(m_nowPage);
    // This is the velocity SmoothDamp carries from frame to frame; zero starts the new glide from
    // rest.
    scrollMoveSpeed = 0;
    scrollNeedMove = true;
  } else {
    SetPosition(PagePosition(m_nowPage));
  }
  UpdateLabelAndButtons();
  if (OnChangePage) {
    auto cb = OnChangePage;
    cb(m_nowPage);
  }
}

// The label counts from 1 although m_nowPage counts from 0. With one page or none, scrolling is
// switched off. The buttons are touched only while buttonPageEnable is set; each is then hidden at
// the end where it has nowhere to lead.
void ScrollPageTool::UpdateLabelAndButtons() {
  if (auto* label = pageNumText.get())
    label->SetText(std::to_string(m_nowPage + 1) + "/" + std::to_string(m_pageCount));
  auto show = [](engine::Button* b, bool on) {
    if (b) b->gameObject()->SetActive(on);
  };
  if (m_pageCount <= 1) {
    if (auto* s = scrollRect.get()) s->SetEnabled(false);
    if (buttonPageEnable) {
      show(pageLastButton.get(), false);
      show(pageNextButton.get(), false);
    }
    return;
  }
  if (buttonPageEnable) {
    show(pageLastButton.get(), true);
    show(pageNextButton.get(), true);
  }
  if (auto* s = scrollRect.get()) s->SetEnabled(true);
  if (buttonPageEnable) {
    show(pageLastButton.get(), m_nowPage > 0);
    show(pageNextButton.get(), m_nowPage < m_pageCount - 1);
  }
}

// Only the sign of num matters: any negative value goes back one page, anything else, zero
// included, goes forward one. At either end nothing happens and OnChangePage is not raised.
void ScrollPageTool::Paging(int num) {
  const int next = std::clamp(m_nowPage + (num < 0 ? -1 : 1), 0, std::max(m_pageCount - 1, 0));
  if (next != m_nowPage) ChangePage(next, true);
}

engine::GameObject* ScrollPageTool::CurCenterChildItem() const {
  auto* content = m_content.get();
  // The page number serves as a child index, which fits content whose children are one page each.
  // Out of range gives null.
  if (!content || m_nowPage < 0 || m_nowPage >= content->childCount()) return nullptr;
  return content->GetChild(m_nowPage)->gameObject();
}

void ScrollPageTool::Update() {
  const float dt = engine::Time::deltaTime();
  if (scrollNeedMove) {
    const float p = Position();
    // SmoothDamp closes in ever more slowly, so the last hundredth is covered in one step and the
    // glide ends.
    if (std::fabs(p - scrollTargetValue) < 0.01f) {
      SetPosition(scrollTargetValue);
      scrollNeedMove = false;
    } else {
      SetPosition(engine::SmoothDamp(p, scrollTargetValue, scrollMoveSpeed, SCROLL_SMOOTH_TIME, dt));
    }
  }
  if (isSlide) m_dragTime += dt;
  if (isZoom && m_content) {
    // Each frame covers the share t of the scale difference still left. The clamp stops a long
    // frame from overshooting: speed 5 with a frame of 0.3 s gives 1.5, taken as 1.
    const float t = std::clamp(m_scaleSpeed * dt, 0.0f, 1.0f);
    for (int i = 0; i < m_content->childCount(); ++i) {
      engine::Transform* hero = m_content->GetChild(i)->Find("hero");
      if (!hero) continue;
      const glm::vec3 to = i == m_nowPage ? CenterChildScale : glm::vec3(1.0f);
      hero->SetLocalScale(hero->localScale() + (to - hero->localScale()) * t);
    }
  }
}

// Ends any glide so that Update does not pull against the pointer, and restarts the drag clock,
// which Update advances while isSlide is set.
void ScrollPageTool::OnBeginDrag(engine::PointerEvent&) {
  m_dragTime = 0;
  scrollNeedMove = false;
  isSlide = true;
  scrollTargetValue = 0;
}

void ScrollPageTool::OnEndDrag(engine::PointerEvent&) {
  isSlide = false;
  const float d = Position() - PagePosition(m_nowPage);
  const int dir = d < 0 ? -1 : 1;
  int page = m_nowPage;
  // A drag shorter than 0.1 s is judged by speed, a longer one by distance. Moving 0.04 in 0.08 s
  // is a speed of 0.5. If no frame passed during the drag, any movement counts as infinitely fast
  // and none as zero.
  if (m_dragTime < 0.1f) {
    const float speed = m_dragTime > 0 ? std::fabs(d) / m_dragTime : (d != 0 ? INFINITY : 0.0f);
    if (speed >= m_dragSpeed) {
      LogSystem::Info("速度过快切换：{0}", speed);
      page += dir;
    }
  } else if (std::fabs(d) >= m_pageAreaSize / 10 * m_dragNum) {
    LogSystem::Info("距离过长切换：{0}", std::fabs(d));
    page += dir;
  }
  // Runs even when no turn was earned, which glides the content back to its page.
  ChangePage(page, true);
}

}  // namespace ostrel

// ScrollPageHelper

void ScrollPageHelper::Awake() {
  rect = gameObject()->GetComponent<engine::ScrollRectangle>();
  RefreshPosList();
}

// Counts direct children by their own active flag, so an inactive parent does not change the
// result.
int ScrollPageHelper::GetActiveNodeNum(engine::Transform* t) {
  if (!t) return 0;
  int n = 0;
  for (int i = 0; i < t->childCount(); ++i)
    if (t->GetChild(i)->gameObject()->activeSelf()) ++n;
  return n;
}

// Rebuilds the normalized position of each page; call it again after children or sizes change. If
// something needed is missing the table stays empty, and then pageTo only warns and OnEndDrag
// picks no page.
void ScrollPageHelper::RefreshPosList() {
  posList_.clear();
  auto* scroll = rect.get();
  auto* own = dynamic_cast<engine::UIRect*>(transform());
  if (!scroll || !scroll->content || !own) return;
  engine::UIRect* content = scroll->content.get();
  // The layout has to be current before the content's width is read. A width that is still zero is
  // replaced by one view per child.
  engine::LayoutController::ForceRebuild(*content);
  const int children = content->childCount();
  float width = content->size().x;
  if (width <= 0) width = own->size().x * children;
  horizontalLength = width - own->size().x;
  posList_.push_back(0);
  // Content no wider than the view has one place only.
  if (horizontalLength <= 0) return;
  // Page i starts i views in, divided by the scrollable length. A view of 500 with four children
  // in 2000 can scroll 1500, giving 0, 1/3, 2/3 and 1. The last page is pinned to 1, whatever the
  // exact width.
  for (int i = 1; i < children - 1; ++i) posList_.push_back(own->size().x * i / horizontalLength);
  posList_.push_back(1);
}

void ScrollPageHelper::Glide(float target) {
  // startX holds the destination, not the start; Update reads the current position afresh each
  // frame.
  startX = target;
  startTime = 0;
  stopMove = false;
}

void ScrollPageHelper::pageTo(int index) {
  if (index < 0 || index >= static_cast<int>(posList_.size())) {
    ostrel::LogSystem::Warn("页码不存在");
    return;
  }
  Glide(posList_[index]);
  SetPageIndex(index);
}

// Records and reports the page without moving the content; pageTo and OnEndDrag pair it with
// Glide. Repeating the current index is silent.
void ScrollPageHelper::SetPageIndex(int index) {
  if (index == currentPageIndex_) return;
  currentPageIndex_ = index;
  if (OnPageChanged) {
    auto cb = OnPageChanged;
    cb(index);
  }
}

void ScrollPageHelper::OnBeginDrag(engine::PointerEvent&) {
  isDrag = true;
  if (auto* s = rect.get()) startDragHorizontal = s->horizontalNormalizedPosition();
  if (ActionOfBeginDrag) {
    auto cb = ActionOfBeginDrag;
    cb();
  }
}

void ScrollPageHelper::OnEndDrag(engine::PointerEvent&) {
  isDrag = false;
  auto* s = rect.get();
  if (!s || posList_.empty()) return;
  const float cur = s->horizontalNormalizedPosition();
  // Extends the drag in its own direction before looking for the nearest page. With pages at 0,
  // 0.5 and 1, a drag from 0 to 0.2 and sensitivity 0.5 projects to 0.3, which is nearer to 0.5,
  // so the page turns. On a tie the lower index stays.
  const float projected = std::clamp(cur + (cur - startDragHorizontal) * sensitivity, 0.0f, 1.0f);
  int best = 0;
  for (int i = 1; i < static_cast<int>(posList_.size()); ++i)
    if (std::fabs(posList_[i] - projected) < std::fabs(posList_[best] - projected)) best = i;
  SetPageIndex(best);
  Glide(posList_[best]);
  if (ActionOfEndDrag) {
    auto cb = ActionOfEndDrag;
    cb();
  }
}

void ScrollPageHelper::Update() {
  auto* s = rect.get();
  if (isDrag || stopMove || !s) return;
  startTime += engine::Time::deltaTime();
  // The glide lasts 1 / ScrollSpeed seconds, 0.25 s at speed 4. As t applies to the distance still
  // left rather than to the whole way, the content covers most of it early.
  const float t = startTime * ScrollSpeed;
  s->StopMovement();
  s->SetHorizontalNormalizedPosition(engine::Lerp(s->horizontalNormalizedPosition(), startX, t));
  if (t >= 1) stopMove = true;
}

// Scripts address members by the strings given here, so changing one breaks the scripts that use
// it.
OSTREL_SCRIPT_CLASSES(page_scroller_classes) {
  using namespace ostrel;
  lua::Class<PageScroller>("ostrel", "PageScroller")
      .Base<engine::Component>()
      .Field("onPageChange", &PageScroller::onPageChange)
      .Property("curPage", &PageScroller::curPage)
      .Property("totalPage", &PageScroller::totalPage)
      .Method("Init", &PageScroller::Init)
      .Method("Arrange", &PageScroller::Arrange)
      .Method("GoNextPage", &PageScroller::GoNextPage)
      .Method("GoPrePage", &PageScroller::GoPrePage)
      .Method("GotoPage", &PageScroller::GotoPage)
      .Method("BackCurPage", &PageScroller::BackCurPage);
  // InitManager is registered twice, once per argument list; the lambdas select the overload,
  // since the bare member name would be ambiguous.
  lua::Class<ScrollPageTool>("ostrel", "ScrollPageTool")
      .Base<engine::Component>()
      .Field("OnChangePage", &ScrollPageTool::OnChangePage)
      .Method("InitManager", [](ScrollPageTool& t, int n, int page, bool anim) { t.InitManager(n, page, anim); })
      .Method("InitManager", [](ScrollPageTool& t, int all, glm::vec2 size, bool resize, int page, bool anim) {
        t.InitManager(all, size, resize, page, anim);
      })
      .Method("ChangePage", &ScrollPageTool::ChangePage)
      .Method("Paging", &ScrollPageTool::Paging)
      .Property("CurCenterChildItem", &ScrollPageTool::CurCenterChildItem)
      .Property("GetPageNum", &ScrollPageTool::GetPageNum)
      .Property("SetButtonStatus", [](ScrollPageTool& t) { return t.buttonPageEnable; },
                &ScrollPageTool::SetButtonStatus);
  lua::Class<ScrollPageHelper>("", "ScrollPageHelper")
      .Base<engine::Component>()
      .Field("OnPageChanged", &ScrollPageHelper::OnPageChanged)
      .Field("ActionOfBeginDrag", &ScrollPageHelper::ActionOfBeginDrag)
      .Field("ActionOfEndDrag", &ScrollPageHelper::ActionOfEndDrag)
      .Method("RefreshPosList", &ScrollPageHelper::RefreshPosList)
      .Method("pageTo", &ScrollPageHelper::pageTo)
      .Method("SetPageIndex", &ScrollPageHelper::SetPageIndex)
      .Static("GetActiveNodeNum", &ScrollPageHelper::GetActiveNodeNum);
}
