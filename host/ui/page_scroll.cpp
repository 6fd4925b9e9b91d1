/*
 * Drives a row of pages by one normalized position, 0 at the first page and 1 at the last. Drag
 * input reaches PageScrollController, which hands the movement to an IPageScrollView and keeps
 * recent samples; on release, position and speed choose between a timed move and a decelerating
 * LineMovement. Update advances that move, writes it to the view and runs CheckPosition, which
 * reports page changes and crossed centres. Initialise must have run with a view before positions
 * mean anything, and again when the page count changes. The two views turn the position into an
 * anchored UI position or a local 3D one.
 */
#include "host/ui/page_scroll.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/io/screen.h"
#include "engine/runtime/time.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "lua/lua.h"

namespace ostrel {

namespace {
// Speeds, distances and accelerations smaller than this count as zero, which keeps the motion
// formulas from dividing by almost nothing.
constexpr float kEps = 0.00001f;
// At least 1, because drag distances are divided by it.
float ScreenWidth() { return static_cast<float>(std::max(engine::Screen::width(), 1)); }
}  // namespace

// LineMovement

void LineMovement::Set(float v, float d) {
  v_ = v;
  d_ = d;
  // With no speed or no distance there is nothing to plan; a duration of 0 makes a clamped GetPos
  // return 0.
  if (std::fabs(v) < kEps || std::fabs(d) < kEps) {
    a_ = 0;
    t_ = 0;
    return;
  }
  a_ = -v * v / (2 * d);
  t_ = -v / a_;
}

float LineMovement::GetPos(float t, bool isClamp) const {
  // Past t_ the formula would turn round and run backwards, so clamping holds the end point. The
  // inner max keeps the range valid when v and d have opposite signs and t_ is negative.
  if (isClamp) t = std::clamp(t, 0.0f, std::max(t_, 0.0f));
  return v_ * t + 0.5f * a_ * t * t;
}

// Distance covered while the speed changes from startV to endV: from 2 to 0 at -4 it is (0 - 4) /
// -8 = 0.5. Without acceleration no such distance is defined, and 0 is returned.
float LineMovement::CalcDistance(float startV, float endV, float a) {
  if (std::fabs(a) < kEps) return 0;
  return (endV * endV - startV * startV) / (2 * a);
}

// Returns the acceleration in x and the time in y. Going from speed 1 to 3 over a distance of 4
// gives (9 - 1) / 8 = 1 and (3 - 1) / 1 = 2.
glm::vec2 LineMovement::CalcAccelAndTime(float v, float endV, float d) {
  // Equal speeds need no acceleration, so the time is plain distance over speed, or 0 when
  // standing still.
  if (std::fabs(v - endV) < kEps) return {0.0f, std::fabs(v) < kEps ? 0.0f : d / v};
  if (std::fabs(d) < kEps) return {0.0f, 0.0f};
  const float a = (endV * endV - v * v) / (2 * d);
  return {a, (endV - v) / a};
}

// Time until distance is first reached, or -1 with a logged error when it never is; callers must
// test for the negative value.
float LineMovement::CalcTime(float v, float accel, float distance) {
  if (std::fabs(accel) < kEps) {
    // At constant speed the target must lie in the direction of travel, otherwise the quotient is
    // negative and the call fails.
    if (std::fabs(v) >= kEps && distance / v >= 0) return distance / v;
  } else {
    // Below zero the motion turns back before reaching the distance, so there is no real solution.
    const float disc = v * v + 2 * accel * distance;
    if (disc >= 0) {
      const float r = std::sqrt(disc);
      // With v = 2, accel = -2 and distance = 0.75 the root is 1 and the times are 0.5 on the way
      // out and 1.5 on the way back. A negative accel swaps which of the two is smaller, hence the
      // min and max below.
      const float t1 = (-v + r) / accel, t2 = (-v - r) / accel;
      // The first arrival.
      const float lo = std::min(t1, t2), hi = std::max(t1, t2);
      if (lo >= 0) return lo;
      if (hi >= 0) return hi;
    }
  }
  LogSystem::Error("CalcTime Failed, can't reach distance");
  return -1;
}

// PageScrollController

PageScrollController::PageScrollController(const PageScrollController& o)
    : engine::Component(o),
      pageViewObj(o.pageViewObj),
      m_dragInput(o.m_dragInput),
      turnPageSec(o.turnPageSec),
      edgeSpeed(o.edgeSpeed),
      startPage(o.startPage),
      pageCount(o.pageCount),
      m_lockPage(o.m_lockPage),
      inertia(o.inertia),
      decelerate(o.decelerate),
      maxSpeed(o.maxSpeed),
      speedRate(o.speedRate),
      isChangePageOnDrag(o.isChangePageOnDrag),
      isCheckPageCenter(o.isCheckPageCenter) {}

void PageScrollController::RemapReferences(const engine::ObjectRemap& remap) { engine::RemapRefFields(*this, remap); }

void PageScrollController::Awake() {
  Subscribe(m_dragInput.get());
  // Must come before SetPageView, whose Initialise clamps cur_page_ and places the view on it.
  cur_page_ = startPage;
  // A view already set is kept. Otherwise the first component of pageViewObj that implements
  // IPageScrollView is used; if there is none, SetPageView receives null and logs an error.
  if (pageViewObj && !view_) {
    IPageScrollView* view = nullptr;
    for (int i = 0; i < pageViewObj->componentCount() && !view; ++i)
      view = dynamic_cast<IPageScrollView*>(pageViewObj->GetComponentAt(i));
    SetPageView(view);
  }
}

// The view already shows the current page (startPage unless a script moved
// it), so starting keeps it there.
void PageScrollController::Start() { GotoPage(cur_page_, false); }

// Uses subscribed_, the handler really bound, and not m_dragInput, which is only the setting.
void PageScrollController::OnDestroy() { Unsubscribe(subscribed_.get()); }

void PageScrollController::Subscribe(DragInputHandler* h) {
  if (!h) return;
  h->onPointerDown.Add(engine::Delegate<void(engine::PointerEvent)>::Bind(this, &PageScrollController::OnPointerDown));
  h->onDrag.Add(engine::Delegate<void(engine::PointerEvent)>::Bind(this, &PageScrollController::OnDrag));
  h->onPointerUp.Add(engine::Delegate<void(engine::PointerEvent)>::Bind(this, &PageScrollController::OnPointerUp));
  // Remembered so that Unsubscribe can find this handler again after m_dragInput has changed.
  subscribed_ = h;
}

void PageScrollController::Unsubscribe(DragInputHandler* h) {
  if (!h) return;
  // Remove needs delegates made from the same object and methods as in Subscribe, so the two lists
  // must be changed together.
  h->onPointerDown.Remove(
      engine::Delegate<void(engine::PointerEvent)>::Bind(this, &PageScrollController::OnPointerDown));
  h->onDrag.Remove(engine::Delegate<void(engine::PointerEvent)>::Bind(this, &PageScrollController::OnDrag));
  h->onPointerUp.Remove(engine::Delegate<void(engine::PointerEvent)>::Bind(this, &PageScrollController::OnPointerUp));
  subscribed_.reset();
}

void PageScrollController::SetDragInputHander(DragInputHandler* handler) {
  // Subscriptions move from the old handler to the new one, never twice.
  Unsubscribe(subscribed_.get());
  m_dragInput = handler;
  Subscribe(handler);
}

void PageScrollController::SetPageView(IPageScrollView* view) {
  view_ = view;
  // The same view seen as a component; ViewPos and SetViewPos use the view only while both
  // pointers are set.
  view_component_ = dynamic_cast<engine::Component*>(view);
  if (!view) {
    LogSystem::Error("PageScrollController not find any IPageScrollView on view obj.");
    return;
  }
  Initialise();
}

void PageScrollController::SetTotalPage(int count) {
  // A count of 0 or less becomes one page, which keeps the later clamps and divisions valid.
  pageCount = std::max(count, 1);
  // Page width, speed, lock and current page all depend on the count, so they are worked out anew;
  // without a view this waits for SetPageView.
  if (view_) Initialise();
}

void PageScrollController::SetLockPage(int page) {
  m_lockPage = page;
  ComputeLock();
}

void PageScrollController::Initialise() {
  pageCount = std::max(pageCount, 1);
  cur_page_ = std::clamp(cur_page_, 1, pageCount);
  // Comes before SetViewPos below, because the views here work out their travel distance in Init
  // and need it to place themselves.
  view_->Init(this, pageCount);
  // The first and last page sit at 0 and 1, so n pages have n - 1 gaps: five pages are 0.25 apart.
  // A single page has no gap and takes 1 to avoid dividing by zero.
  page_width_ = pageCount > 1 ? 1.0f / (pageCount - 1) : 1.0f;
  // Normalized distance per second at which one page takes turnPageSec: 0.25 in 0.5 s is 0.5.
  if (turnPageSec > 0) turn_page_speed_ = page_width_ / turnPageSec;
  SetViewPos(page_width_ * (cur_page_ - 1));
  ComputeLock();
}

void PageScrollController::ComputeLock() {
  m_lockPage = std::clamp(m_lockPage, -1, pageCount);
  // The farthest position a drag may reach. Locking page 3 of 5 gives 0.5; with 0 or -1 there is
  // no lock, and 1.2 lies beyond the last page, leaving room to pull past the end.
  lock_max_ = m_lockPage <= 0 ? 1.2f : page_width_ * (m_lockPage - 1);
}

// Without a usable view the position reads as 0, the first page.
float PageScrollController::ViewPos() const { return view_ && view_component_ ? view_->GetNormalizedPos() : 0.0f; }

void PageScrollController::SetViewPos(float p) {
  if (view_ && view_component_) view_->SetPos(p);
}

float PageScrollController::GetPageNormalizedPosition(int page) const {
  return page_width_ * (static_cast<float>(page) - 1.0f);  // any page a script names, without int overflow
}

// Finds the page whose centre is nearest. With five pages, page 2 covers positions above 0.125 up
// to and including 0.375, so a point exactly between two pages belongs to the lower one.
int PageScrollController::GetPageByPosition(float p) const {
  if (pageCount <= 1) return 1;
  // Positions pulled past either end count as the first or last page.
  p = std::clamp(p, 0.0f, 1.0f);
  const float half = page_width_ / 2;
  for (int i = 1; i <= pageCount; ++i) {
    const float at = page_width_ * (i - 1);
    if (at - half < p && p <= at + half) return i;
  }
  return 1;
}

// Returns the lowest page whose centre lies between the two positions, ends included, or -1. With
// five pages, moving from 0.2 to 0.3 crosses page 2 at 0.25; the order of the arguments does not
// matter.
int PageScrollController::GetCrossedPage(float pos1, float pos2) const {
  const float lo = std::min(pos1, pos2), hi = std::max(pos1, pos2);
  for (int i = 1; i <= pageCount; ++i) {
    const float at = page_width_ * (i - 1);
    if (lo <= at && at <= hi) return i;
  }
  return -1;
}

// An immediate jump sets cur_page_ and notifies here, and only if the page differs. A moving one
// leaves both to CheckPosition, which switches about half-way between the pages.
void PageScrollController::GotoPage(int page, bool isImmediately) {
  page = std::clamp(page, 1, std::max(pageCount, 1));
  const float pos = GetPageNormalizedPosition(page);
  if (isImmediately) {
    Stop();
    SetViewPos(pos);
    // Keeps the next CheckPosition from taking the jump for a movement across the centres between.
    last_pos_ = pos;
    if (page != cur_page_) {
      cur_page_ = page;
      if (onPageChange) {
        auto cb = onPageChange;
        cb(cur_page_);
      }
    }
    return;
  }
  StartAutoMove(pos);
}

void PageScrollController::GoNextPage() {
  // Counts from cur_page_, which changes only half-way through a move, so a second call before
  // that point aims at the same page again.
  if (cur_page_ < pageCount) GotoPage(cur_page_ + 1, false);
}

void PageScrollController::GoPrePage() {
  if (cur_page_ > 1) GotoPage(cur_page_ - 1, false);
}

void PageScrollController::BackCurPage() { GotoPage(cur_page_, false); }

void PageScrollController::StartAutoMove(float target) {
  // The two kinds of move exclude each other: each start switches the other off.
  is_inertia_move_ = false;
  from_position_ = ViewPos();
  target_position_ = target;
  const float distance = std::fabs(target - from_position_);
  // Up to one page the speed is constant; anything farther takes turnPageSec in all. With 0.5 s
  // and pages 0.25 apart, a distance of 0.1 takes 0.2 s, while 0.25 and 1.0 both take 0.5 s.
  move_sec_total_ = distance > page_width_ ? turnPageSec : distance / turn_page_speed_;
  move_sec_used_ = 0;
  is_auto_moving_ = true;
}

// Works out where the flick would come to rest, picks the page there, and plans a new motion that
// stops exactly on it.
void PageScrollController::StartInertia(float p, float speed) {
  cur_pos_ = p;
  float v = speed * speedRate;
  // Also brings the infinite speed that ReleaseSpeed can return down to a usable value.
  v = std::clamp(v, -maxSpeed, maxSpeed);
  const float a = v > 0 ? -decelerate : decelerate;
  const float t = std::fabs(a) < kEps ? 0.0f : -v / a;
  // With p = 0.3, v = 1 and decelerate = 2, t is 0.5 and the stop is 0.55. Of five pages that is
  // page 3 at 0.5, so d becomes 0.2.
  const float stop = p + v * t + 0.5f * a * t * t;
  // The stop is capped at the lock, so a strong flick ends no farther than the locked page.
  const int page = GetPageByPosition(std::min(stop, lock_max_));
  const float d = GetPageNormalizedPosition(page) - p;
  if (std::fabs(d) < kEps) return;
  // A page behind the flick (the stop fell back into it) is reached by a
  // plain move: a decelerated motion cannot turn round.
  if (d * v <= 0 || std::fabs(v) < kEps) {
    StartAutoMove(GetPageNormalizedPosition(page));
    return;
  }
  // Keeps the speed of the flick and changes the deceleration to fit: v = 1 over 0.2 gives -2.5
  // instead of -2, and 0.4 s.
  line_move_.Set(v, d);
  inertia_moved_sec_ = 0;
  is_inertia_move_ = true;
  is_auto_moving_ = false;
}

void PageScrollController::Update() {
  const float dt = engine::Time::deltaTime();
  if (is_auto_moving_) {
    move_sec_used_ += dt;
    // A move over no time (or no distance) lands at once.
    float f = move_sec_total_ > 0 ? move_sec_used_ / move_sec_total_ : 1.0f;
    if (f >= 1) {
      f = 1;
      // Cleared before CheckPosition, so a move started by a callback there stays switched on.
      is_auto_moving_ = false;
    }
    const float pos = from_position_ + (target_position_ - from_position_) * f;
    SetViewPos(pos);
    CheckPosition(pos);
  } else if (is_inertia_move_) {
    inertia_moved_sec_ += dt;
    // The motion is measured from cur_pos_, the position at release, and not added up frame by
    // frame, so errors do not build up.
    const float pos = cur_pos_ + line_move_.GetPos(inertia_moved_sec_, true);
    if (line_move_.IsStoped(inertia_moved_sec_)) is_inertia_move_ = false;
    // The last frame lands on the page exactly.
    const float shown = is_inertia_move_ ? pos : cur_pos_ + line_move_.d_;
    SetViewPos(shown);
    CheckPosition(shown);
  }
}

// Compares a new position with the last one and reports what changed. The page change comes first,
// because it rearms the centre report for the page just entered.
void PageScrollController::CheckPosition(float pos) {
  const int page = GetPageByPosition(pos);
  if (page != cur_page_) {
    cur_page_ = page;
    is_cur_page_crossed_ = false;
    if (onPageChange) {
      auto cb = onPageChange;
      cb(cur_page_);
    }
  }
  // is_cur_page_crossed_ limits this to one report until the page changes again, so swinging about
  // the centre stays quiet.
  if (isCheckPageCenter && !is_cur_page_crossed_) {
    const int crossed = GetCrossedPage(last_pos_, pos);
    if (crossed > 0) {
      is_cur_page_crossed_ = true;
      if (onCrossPageCenter) {
        auto cb = onCrossPageCenter;
        cb(crossed);
      }
    }
  }
  // Updated last, since the crossing test above needs the previous position.
  last_pos_ = pos;
}

void PageScrollController::OnPointerDown(const engine::PointerEvent&) {
  // Taken before the drag begins, so the first crossing test starts where the finger caught the
  // pages.
  last_pos_ = ViewPos();
  Stop();
}

void PageScrollController::OnDrag(const engine::PointerEvent& e) {
  // The buffers are full: the oldest sample is shifted out, so the newest speed_count_ samples
  // stay in order of time.
  if (samples_ == speed_count_) {
    std::copy(last_dis_queue_.begin() + 1, last_dis_queue_.end(), last_dis_queue_.begin());
    std::copy(last_time_queue_.begin() + 1, last_time_queue_.end(), last_time_queue_.begin());
    --samples_;
  }
  // Negated, since dragging left leads to later pages: -100 pixels on a screen 1000 wide is stored
  // as +0.1.
  last_dis_queue_[samples_] = -e.delta.x / ScreenWidth();
  last_time_queue_[samples_] = engine::Time::time();
  ++samples_;
  if (view_ && view_component_) view_->OnDrag(e);
  // The view has already followed the finger here, so a position beyond the lock is pulled back
  // afterwards.
  if (ViewPos() > lock_max_) SetViewPos(lock_max_);
  if (isChangePageOnDrag) CheckPosition(ViewPos());
}

// Average speed of the latest drag samples in screen widths per second, positive towards later
// pages. It also empties the buffer, so it can be read only once per drag.
float PageScrollController::ReleaseSpeed() {
  if (samples_ == 0) return 0;
  const double now = engine::Time::time();
  float sum = 0;
  double span = now;
  int first = -1;
  for (int i = 0; i < samples_; ++i)
    if (last_time_queue_[i] >= now - max_analyse_time_) {
      first = i;
      break;
    }
  if (first >= 0) {
    for (int i = first; i < samples_; ++i) sum += last_dis_queue_[i];
    span = now - last_time_queue_[first];
  } else {
    for (int i = 0; i < samples_; ++i) sum += last_dis_queue_[i];
  }
  samples_ = 0;
  // Tested before the span, so no movement gives 0 even when no time has passed.
  if (sum == 0) return 0;
  // Samples of this very frame: a flick as fast as can be.
  if (span <= 0) return sum > 0 ? INFINITY : -INFINITY;
  return static_cast<float>(sum / span);
}

void PageScrollController::OnPointerUp(const engine::PointerEvent&) {
  const float pos = ViewPos();
  // Read before the branches, so the samples are cleared whichever way the release goes.
  const float speed = ReleaseSpeed();
  // Being at or past an end outweighs any speed: the view returns to the first or last page.
  if (pos <= 0) {
    GotoPage(1, false);
  } else if (pos >= 1) {
    GotoPage(pageCount, false);
  } else if (std::fabs(speed) >= edgeSpeed) {
    if (inertia)
      StartInertia(pos, speed);
    else if (speed > 0)
      GotoPage(std::min(cur_page_ + 1, pageCount), false);
    else
      GotoPage(std::max(cur_page_ - 1, 1), false);
  } else {
    GotoPage(GetPageByPosition(pos), false);
  }
}

// PageScrollViewUIMove

void PageScrollViewUIMove::Start() {
  // Left alone when a controller set it up already.
  if (!controller_) Init(nullptr, 1);
}

// Works out the line the content moves along. It runs against page_width_, since showing a later
// page shifts the content the other way: with a width of (1000, 0) and five pages the end is 4000
// to the left of the start.
void PageScrollViewUIMove::Init(PageScrollController* controller, int pageCount) {
  controller_ = controller;
  page_count_ = std::max(pageCount, 1);
  rect_trans_ = dynamic_cast<engine::UIRect*>(transform());
  end_pos_ = start_pos_ - page_width_ * static_cast<float>(page_count_ - 1);
  distance_ = glm::length(end_pos_ - start_pos_);
  // A single page has no travel; the zero direction makes SetPos stay at the start and avoids
  // dividing by zero.
  normalized_scroll_dir_ = distance_ > 0 ? (end_pos_ - start_pos_) / distance_ : glm::vec2(0.0f);
}

float PageScrollViewUIMove::GetNormalizedPos() {
  auto* r = rect_trans_.get();
  if (!r || distance_ <= 0) return 0;
  const glm::vec2 offset = r->anchoredPosition() - start_pos_;
  const float p = glm::length(offset) / distance_;
  // A length has no sign, so the dot product tells on which side of the start the content lies:
  // pulled 400 the wrong way out of 4000 gives -0.1.
  return glm::dot(offset, normalized_scroll_dir_) < 0 ? -p : p;
}

void PageScrollViewUIMove::SetPos(float p) {
  auto* r = rect_trans_.get();
  if (!r) return;
  r->SetAnchoredPosition(start_pos_ + normalized_scroll_dir_ * (p * distance_));
  onPosChange.Invoke();
}

void PageScrollViewUIMove::OnDrag(const engine::PointerEvent& e) {
  auto* r = rect_trans_.get();
  if (!r) return;
  // maxDragSpeed is in screen widths per second: at 5, with a frame of 0.02 s and a width of 1000,
  // the content moves at most 100 per frame.
  const float limit = engine::Time::deltaTime() * maxDragSpeed * ScreenWidth();
  float dx = std::clamp(e.delta.x, -limit, limit);
  const float p = GetNormalizedPos();
  if (p < 0 || p > 1) dx /= 3;  // rubber band past the ends
  glm::vec2 at = r->anchoredPosition();
  // Only x follows the finger; y keeps its value.
  at.x += dx;
  r->SetAnchoredPosition(at);
  onPosChange.Invoke();
}

// PageScrollView3DMove

void PageScrollView3DMove::Init(PageScrollController* controller, int pageCount) {
  controller_ = controller;
  page_count_ = std::max(pageCount, 1);
  // Unlike the UI view, this one travels along page_width_ and not against it.
  end_pos_ = start_pos_ + page_width_ * static_cast<float>(page_count_ - 1);
  distance_ = glm::length(end_pos_ - start_pos_);
  normalized_scroll_dir_ = distance_ > 0 ? (end_pos_ - start_pos_) / distance_ : glm::vec3(0.0f);
}

float PageScrollView3DMove::GetNormalizedPos() {
  if (distance_ <= 0) return 0;
  const glm::vec3 offset = transform()->localPosition() - start_pos_;
  const float p = glm::length(offset) / distance_;
  return glm::dot(offset, normalized_scroll_dir_) < 0 ? -p : p;
}

void PageScrollView3DMove::SetPos(float p) {
  transform()->SetLocalPosition(start_pos_ + normalized_scroll_dir_ * (p * distance_));
}

void PageScrollView3DMove::OnDrag(const engine::PointerEvent& e) {
  const float limit = engine::Time::deltaTime() * maxDragSpeed * ScreenWidth();
  const float dx = std::clamp(e.delta.x, -limit, limit);
  // Scales pixels to this view's own units: at a follow rate of 1, 100 pixels on a width of 1000
  // with five pages 2 apart, so a distance of 8, give 800 / 5000 = 0.16.
  float step = dragFollowRate * dx * distance_ / (page_count_ * ScreenWidth());
  const float p = GetNormalizedPos();
  // Resistance already applies exactly at an end, where the UI view slows only beyond it.
  if (p <= 0 || p >= 1) step /= 3;
  transform()->SetLocalPosition(transform()->localPosition() + normalized_scroll_dir_ * step);
}

}  // namespace ostrel

OSTREL_SCRIPT_CLASSES(page_scroll_classes) {
  using namespace ostrel;
  lua::Class<LineMovement>("ostrel", "LineMovement")
      .Constructor<>()
      .Method("Set", &LineMovement::Set)
      .Method("GetPos", &LineMovement::GetPos)
      .Method("IsStoped", &LineMovement::IsStoped)
      .Property("duration", [](LineMovement& m) { return m.t_; })
      .Static("CalcDistance", &LineMovement::CalcDistance)
      .Static("CalcTime", &LineMovement::CalcTime);
  lua::Class<DragInputHandler>("ostrel", "DragInputHandler")
      .Base<engine::Component>()
      .Event("onPointerDown", &DragInputHandler::onPointerDown)
      .Event("onDrag", &DragInputHandler::onDrag)
      .Event("onPointerUp", &DragInputHandler::onPointerUp);
  // Assigning totalPage, lockPage or dragInputHander runs the setter, so the layout, the lock or
  // the subscriptions follow at once.
  lua::Class<PageScrollController>("ostrel", "PageScrollController")
      .Base<engine::Component>()
      .Property("totalPage", &PageScrollController::totalPage, &PageScrollController::SetTotalPage)
      .Property("lockPage", &PageScrollController::lockPage, &PageScrollController::SetLockPage)
      .Property("dragInputHander", &PageScrollController::dragInputHander, &PageScrollController::SetDragInputHander)
      .Property("curPage", &PageScrollController::curPage)
      .Field("onPageChange", &PageScrollController::onPageChange)
      .Field("onCrossPageCenter", &PageScrollController::onCrossPageCenter)
      .Method("SetPageView",
              [](PageScrollController& c, PageScrollViewUIMove* v) { c.SetPageView(v); })
      .Method("GoNextPage", &PageScrollController::GoNextPage)
      .Method("GoPrePage", &PageScrollController::GoPrePage)
      .Method("GotoPage", &PageScrollController::GotoPage)
      .Method("BackCurPage", &PageScrollController::BackCurPage)
      .Method("GetPageNormalizedPosition", &PageScrollController::GetPageNormalizedPosition)
      .Method("GetPageByPosition", &PageScrollController::GetPageByPosition)
      .Method("GetCrossedPage", &PageScrollController::GetCrossedPage);
  // The lambdas give Lua a call on the concrete view for methods the controller reaches through
  // IPageScrollView.
  lua::Class<PageScrollViewUIMove>("ostrel", "PageScrollViewUIMove")
      .Base<engine::Component>()
      .Event("onPosChange", &PageScrollViewUIMove::onPosChange)
      .Property("controller", [](PageScrollViewUIMove& v) { return v.controller(); })
      .Method("Init", [](PageScrollViewUIMove& v, PageScrollController* c, int n) { v.Init(c, n); })
      .Method("GetNormalizedPos", [](PageScrollViewUIMove& v) { return v.GetNormalizedPos(); })
      .Method("SetPos", [](PageScrollViewUIMove& v, float p) { v.SetPos(p); });
}
