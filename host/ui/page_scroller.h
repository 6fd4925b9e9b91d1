/*
 * Gives a horizontal scroll view page-wise movement through three components that share no state
 * with one another. Each has drag or pointer handlers for input and an Update override for
 * per-frame work, takes page requests by number, and reports through std::function callbacks.
 * Copying one carries over the members listed for Boost.Describe, while callbacks and paging state
 * begin again from their defaults, so a copy needs its own setup and listeners.
 */
#pragma once
// Pagers over a horizontal scroll rectangle: PageScroller (one content child
// per page, flick or drag past a share of a page to turn), ScrollPageHelper
// (snaps to the nearest child after a drag) and ScrollPageTool (pages over a
// grid's children with previous / next buttons, a page label and an
// optional enlarged hero figure on the current page). Positions are the
// scroll rectangle's horizontal normalized position.
#include <array>
#include <functional>
#include <vector>

#include <boost/describe/class.hpp>
#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/ui/event_system.h"

namespace engine {
class Button;
class GameObject;
class GridLayoutGroup;
class ScrollRectangle;
class Text;
class Transform;
class UIRect;
}  // namespace engine

namespace ostrel {

class PageScroller : public engine::Component,
                     public engine::PointerDownHandler,
                     public engine::DragHandler,
                     public engine::PointerUpHandler {
 public:
  PageScroller() = default;
  // Leaves out onPageChange, page_list_ and is_init_, so a copy has no pages and no listener, and
  // its own Start runs Init for it.
  PageScroller(const PageScroller& o)
      : engine::Component(o),
        scrollRect(o.scrollRect),
        topPad(o.topPad),
        horPad(o.horPad),
        turnPageSec(o.turnPageSec),
        edgeSpeed(o.edgeSpeed),
        edgePercent(o.edgePercent) {}

  engine::Ref<engine::ScrollRectangle> scrollRect;
  int topPad = 0;
  int horPad = 0;
  float turnPageSec = 0.2f;
  float edgeSpeed = 400;  // pixels per second
  float edgePercent = 0.4f;
  // Empty until assigned. Calling an empty std::function throws std::bad_function_call, so test it
  // before the call.
  std::function<void(int)> onPageChange;

  void Init();
  void Arrange();
  void GoNextPage();
  void GoPrePage();
  void GotoPage(int page);
  // Goes through GotoPage with the unchanged number, so an early return there for "already on this
  // page" would turn this into a no-op.
  void BackCurPage() { GotoPage(cur_page_); }
  int curPage() const { return cur_page_; }
  // Counts page_list_, so it is 0 on a new or freshly copied object until the list is filled.
  int totalPage() const { return static_cast<int>(page_list_.size()); }
  float PagePosition(int page) const;
  bool isMoving() const { return is_auto_moving_; }

  void Start() override { Init(); }
  void Update() override;
  void OnPointerDown(engine::PointerEvent& e) override;
  void OnDrag(engine::PointerEvent& e) override;
  void OnPointerUp(engine::PointerEvent& e) override;
  void RemapReferences(const engine::ObjectRemap& remap) override;

  // Names the same six members that the copy constructor copies. A new setting has to be added in
  // both places to be described and to survive a copy.
  BOOST_DESCRIBE_CLASS(PageScroller, (), (scrollRect, topPad, horPad, turnPageSec, edgeSpeed, edgePercent), (), ())

 private:
  float Position() const;
  void SetPosition(float p);

  bool is_init_ = false;
  float from_position_ = 0, target_position_ = 0;
  float move_sec_used_ = 0, move_sec_total_ = 0;
  float view_width_ = 0;
  std::vector<engine::Ref<engine::UIRect>> page_list_;
  // Sizes last_speed_queue_ at compile time, so an index into it must stay within 0 to 9.
  static constexpr int speed_count_ = 10;
  std::array<float, speed_count_> last_speed_queue_{};
  int samples_ = 0;
  // Starts at 1, whereas ScrollPageTool's m_nowPage starts at 0. Check the base before passing a
  // page number from one to the other.
  int cur_page_ = 1;
  bool is_auto_moving_ = false;
};

class ScrollPageTool : public engine::Component, public engine::BeginDragHandler, public engine::EndDragHandler {
 public:
  ScrollPageTool() = default;
  // OnChangePage, m_content and the page counts are not carried over, so a copy has zero pages and
  // a page size of 0 until it is set up.
  ScrollPageTool(const ScrollPageTool& o)
      : engine::Component(o),
        pageLastButton(o.pageLastButton),
        pageNextButton(o.pageNextButton),
        pageNumText(o.pageNumText),
        itemConnect(o.itemConnect),
        scrollRect(o.scrollRect),
        isZoom(o.isZoom),
        m_scaleSpeed(o.m_scaleSpeed),
        buttonPageEnable(o.buttonPageEnable) {}

  engine::Ref<engine::Button> pageLastButton;
  engine::Ref<engine::Button> pageNextButton;
  engine::Ref<engine::Text> pageNumText;
  engine::Ref<engine::GridLayoutGroup> itemConnect;
  engine::Ref<engine::ScrollRectangle> scrollRect;
  std::function<void(int)> OnChangePage;
  bool isZoom = false;
  float m_scaleSpeed = 20;
  bool buttonPageEnable = true;
  glm::vec3 CenterChildScale{1.3f, 1.3f, 1.3f};

  static constexpr float SCROLL_SMOOTH_TIME = 0.1f;
  static constexpr int m_dragNum = 3;
  static constexpr float m_dragSpeed = 0.2f;

  // The overloads are told apart by the second argument: an int target page here, a glm::vec2 item
  // size below, where the page number moves to fourth place.
  void InitManager(int pageNum, int targetPage, bool isShowAnim);
  void InitManager(int allItemNum, glm::vec2 pageItemSize, bool isNeedChangeSize, int pageNum, bool isShowAnim);
  void ChangePage(int pageNum, bool isShowAnim);
  void Paging(int num);
  engine::GameObject* CurCenterChildItem() const;
  int GetPageNum() const { return m_nowPage; }
  int pageCount() const { return m_pageCount; }
  // Only stores the flag; this call does not touch the buttons.
  void SetButtonStatus(bool used) { buttonPageEnable = used; }
  // Pages are evenly spaced from 0: with m_pageAreaSize at 0.25, page 2 lies at 0.5. The number is
  // not range-checked, so page 5 would give 1.25.
  float PagePosition(int page) const { return m_pageAreaSize * page; }
  bool isGliding() const { return scrollNeedMove; }

  void Start() override;
  void Update() override;
  void OnBeginDrag(engine::PointerEvent& e) override;
  void OnEndDrag(engine::PointerEvent& e) override;
  void OnDestroy() override;
  void RemapReferences(const engine::ObjectRemap& remap) override;

  BOOST_DESCRIBE_CLASS(ScrollPageTool, (),
                       (pageLastButton, pageNextButton, pageNumText, itemConnect, scrollRect, isZoom, m_scaleSpeed,
                        buttonPageEnable),
                       (), ())

 private:
  void RegisterButtons();
  void SetPageCount(int count);
  void UpdateLabelAndButtons();
  void OnLast() { Paging(-1); }
  void OnNext() { Paging(1); }
  float Position() const;
  void SetPosition(float p);

  int m_nowPage = 0;
  int m_pageCount = 0;
  float m_pageAreaSize = 0;
  float scrollMoveSpeed = 0;
  bool scrollNeedMove = false;
  float scrollTargetValue = 0;
  bool isRegistEvent = false;
  bool isSlide = false;
  bool inited_by_script_ = false;
  float m_dragTime = 0;
  engine::Ref<engine::Transform> m_content;
};

}  // namespace ostrel

class ScrollPageHelper : public engine::Component, public engine::BeginDragHandler, public engine::EndDragHandler {
 public:
  ScrollPageHelper() = default;
  // rect and posList_ stay empty in a copy and currentPageIndex_ is -1, whatever the source had
  // reached.
  ScrollPageHelper(const ScrollPageHelper& o)
      : engine::Component(o), ScrollSpeed(o.ScrollSpeed), sensitivity(o.sensitivity) {}

  std::function<void(int)> OnPageChanged;
  std::function<void()> ActionOfBeginDrag, ActionOfEndDrag;
  float ScrollSpeed = 4;
  float sensitivity = 0;

  void RefreshPosList();
  void pageTo(int index);
  void SetPageIndex(int index);
  static int GetActiveNodeNum(engine::Transform* t);
  // Hands out the member itself, not a copy: a caller holding the reference sees later changes and
  // must not outlive the component.
  const std::vector<float>& posList() const { return posList_; }
  int currentPageIndex() const { return currentPageIndex_; }
  bool isGliding() const { return !stopMove; }

  void Awake() override;
  void Update() override;
  void OnBeginDrag(engine::PointerEvent& e) override;
  void OnEndDrag(engine::PointerEvent& e) override;

  BOOST_DESCRIBE_CLASS(ScrollPageHelper, (), (ScrollSpeed, sensitivity), (), ())

 private:
  void Glide(float target);

  engine::Ref<engine::ScrollRectangle> rect;
  float startX = 0;
  bool isDrag = false;
  std::vector<float> posList_;
  // -1 is no index into posList_, so check it before using it as one.
  int currentPageIndex_ = -1;
  bool stopMove = true;
  float startTime = 0;
  float startDragHorizontal = 0;
  float horizontalLength = 0;
};
