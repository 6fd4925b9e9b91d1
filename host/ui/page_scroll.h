#pragma once
// Paging by pointer: PageScrollController turns drags into a normalized
// position from 0 (first page) to 1 (last page), snaps to pages, carries a
// flick on with uniform deceleration to a page, keeps the player from
// scrolling past a locked page and reports page changes. It moves a view
// (a UI rectangle or a 3D object) through IPageScrollView; pointer events
// reach it through a DragInputHandler.
#include <array>
#include <functional>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

#include "engine/base/delegate.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/ui/event_system.h"

namespace engine {
class GameObject;
class UIRect;
}  // namespace engine

namespace ostrel {

class PageScrollController;

// Uniformly decelerated motion along a line that stops after a distance.
struct LineMovement {
  float a_ = 0, v_ = 0, d_ = 0, t_ = 0;

  // Start speed v, stopping after distance d (same sign as v).
  void Set(float v, float d);
  float GetPos(float t, bool isClamp) const;
  bool IsStoped(float t) const { return t >= t_; }
  static float CalcDistance(float startV, float endV, float a);
  // Acceleration and time to go from v to endV over distance d.
  static glm::vec2 CalcAccelAndTime(float v, float endV, float d);
  // The first time distance d is reached; -1 (and an error line) when never.
  static float CalcTime(float v, float accel, float distance);
};

class IPageScrollView {
 public:
  virtual ~IPageScrollView() = default;
  virtual PageScrollController* controller() const = 0;
  virtual void Init(PageScrollController* controller, int pageCount) = 0;
  virtual float GetNormalizedPos() = 0;
  virtual void SetPos(float normalizedPos) = 0;
  virtual void OnDrag(const engine::PointerEvent& e) = 0;
};

// Raises the pointer's down, drag and up.
class DragInputHandler : public engine::Component,
                         public engine::PointerDownHandler,
                         public engine::BeginDragHandler,
                         public engine::DragHandler,
                         public engine::PointerUpHandler {
 public:
  DragInputHandler() = default;
  DragInputHandler(const DragInputHandler& o) : engine::Component(o) {}

  engine::Event<engine::PointerEvent> onPointerDown, onDrag, onPointerUp;

  void OnPointerDown(engine::PointerEvent& e) override { onPointerDown.Invoke(e); }
  void OnBeginDrag(engine::PointerEvent&) override {}
  void OnDrag(engine::PointerEvent& e) override { onDrag.Invoke(e); }
  void OnPointerUp(engine::PointerEvent& e) override { onPointerUp.Invoke(e); }
};

class PageScrollController : public engine::Component {
 public:
  PageScrollController() = default;
  PageScrollController(const PageScrollController& o);

  engine::Ref<engine::GameObject> pageViewObj;
  engine::Ref<DragInputHandler> m_dragInput;
  float turnPageSec = 0.2f;
  float edgeSpeed = 1.0f;  // screen widths per second
  int startPage = 1;
  int pageCount = 2;
  int m_lockPage = -1;
  bool inertia = true;
  float decelerate = 0.5f;
  float maxSpeed = 1.0f;
  float speedRate = 0.2f;
  bool isChangePageOnDrag = true;
  bool isCheckPageCenter = false;

  std::function<void(int)> onPageChange;
  std::function<void(int)> onCrossPageCenter;

  int totalPage() const { return pageCount; }
  void SetTotalPage(int count);
  int lockPage() const { return m_lockPage; }
  void SetLockPage(int page);
  DragInputHandler* dragInputHander() const { return m_dragInput.get(); }
  void SetDragInputHander(DragInputHandler* handler);
  int curPage() const { return cur_page_; }
  float pageWidth() const { return page_width_; }
  float lockMax() const { return lock_max_; }
  bool isMoving() const { return is_auto_moving_ || is_inertia_move_; }

  void SetPageView(IPageScrollView* view);
  void GoNextPage();
  void GoPrePage();
  void GotoPage(int page, bool isImmediately);
  void BackCurPage();
  float GetPageNormalizedPosition(int page) const;
  int GetPageByPosition(float p) const;
  int GetCrossedPage(float pos1, float pos2) const;

  void OnPointerDown(const engine::PointerEvent& e);
  void OnDrag(const engine::PointerEvent& e);
  void OnPointerUp(const engine::PointerEvent& e);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void RemapReferences(const engine::ObjectRemap& remap) override;

  BOOST_DESCRIBE_CLASS(PageScrollController, (),
                       (pageViewObj, m_dragInput, turnPageSec, edgeSpeed, startPage, pageCount, m_lockPage, inertia,
                        decelerate, maxSpeed, speedRate, isChangePageOnDrag, isCheckPageCenter),
                       (), ())

 private:
  void Initialise();
  void ComputeLock();
  void StartAutoMove(float target);
  void StartInertia(float p, float speed);
  void CheckPosition(float pos);
  float ReleaseSpeed();
  void Subscribe(DragInputHandler* h);
  void Unsubscribe(DragInputHandler* h);
  float ViewPos() const;
  void SetViewPos(float p);
  void Stop() { is_auto_moving_ = is_inertia_move_ = false; }

  IPageScrollView* view_ = nullptr;
  engine::Ref<engine::Component> view_component_;  // the view's liveness
  float page_width_ = 1;
  float turn_page_speed_ = 1;
  float from_position_ = 0, target_position_ = 0;
  float move_sec_used_ = 0, move_sec_total_ = 0;
  bool is_auto_moving_ = false;
  static constexpr int speed_count_ = 10;
  float max_analyse_time_ = 0.3f;
  std::array<float, speed_count_> last_dis_queue_{};
  std::array<double, speed_count_> last_time_queue_{};
  int samples_ = 0;
  int cur_page_ = 1;
  float lock_max_ = 1;
  float last_pos_ = 0;
  bool is_cur_page_crossed_ = true;
  LineMovement line_move_;
  float cur_pos_ = 0;
  bool is_inertia_move_ = false;
  float inertia_moved_sec_ = 0;
  engine::Ref<DragInputHandler> subscribed_;
};

// Moves a UI rectangle's anchored position: page k at start - pageWidth * k.
class PageScrollViewUIMove : public engine::Component, public IPageScrollView {
 public:
  PageScrollViewUIMove() = default;
  PageScrollViewUIMove(const PageScrollViewUIMove& o)
      : engine::Component(o), start_pos_(o.start_pos_), page_width_(o.page_width_), maxDragSpeed(o.maxDragSpeed) {}

  engine::Event<> onPosChange;
  glm::vec2 start_pos_{0.0f};
  glm::vec2 page_width_{200.0f, 0.0f};
  float maxDragSpeed = 2.0f;  // screen widths per second

  PageScrollController* controller() const override { return controller_.get(); }
  void Init(PageScrollController* controller, int pageCount) override;
  float GetNormalizedPos() override;
  void SetPos(float normalizedPos) override;
  void OnDrag(const engine::PointerEvent& e) override;

  void Start() override;

  BOOST_DESCRIBE_CLASS(PageScrollViewUIMove, (), (start_pos_, page_width_, maxDragSpeed), (), ())

 private:
  engine::Ref<PageScrollController> controller_;
  engine::Ref<engine::UIRect> rect_trans_;
  int page_count_ = 2;
  glm::vec2 end_pos_{0.0f};
  float distance_ = 0;
  glm::vec2 normalized_scroll_dir_{0.0f};
};

// Moves a 3D object's local position: page k at start + pageWidth * k.
class PageScrollView3DMove : public engine::Component, public IPageScrollView {
 public:
  PageScrollView3DMove() = default;
  PageScrollView3DMove(const PageScrollView3DMove& o)
      : engine::Component(o),
        start_pos_(o.start_pos_),
        page_width_(o.page_width_),
        dragFollowRate(o.dragFollowRate),
        maxDragSpeed(o.maxDragSpeed) {}

  glm::vec3 start_pos_{0.0f};
  glm::vec3 page_width_{1.0f, 0.0f, 0.0f};
  float dragFollowRate = 0.02f;
  float maxDragSpeed = 2.0f;

  PageScrollController* controller() const override { return controller_.get(); }
  void Init(PageScrollController* controller, int pageCount) override;
  float GetNormalizedPos() override;
  void SetPos(float normalizedPos) override;
  void OnDrag(const engine::PointerEvent& e) override;

  BOOST_DESCRIBE_CLASS(PageScrollView3DMove, (), (start_pos_, page_width_, dragFollowRate, maxDragSpeed), (), ())

 private:
  engine::Ref<PageScrollController> controller_;
  int page_count_ = 2;
  glm::vec3 end_pos_{0.0f};
  float distance_ = 0;
  glm::vec3 normalized_scroll_dir_{0.0f};
};

}  // namespace ostrel
