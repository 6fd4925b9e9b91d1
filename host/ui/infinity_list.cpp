/*
 * Shows a long list through a fixed set of item objects by working out, each frame, which rows the
 * window covers. InitRendererList must run first: it clones the items and fixes the window size.
 * SetDataProvider then stores the entries, resizes the content and frees the items, and the next
 * Update hands free items to visible indexes and passes them their data. An item without a
 * rectangle is free, one with a rectangle belongs to that index. LateUpdate moves the content
 * during a glide, and rendering simply follows the content's position.
 */
#include "host/ui/infinity_list.h"

#include <algorithm>
#include <cmath>

#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/transform.h"
#include "engine/runtime/time.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_rect.h"
#include "host/core/log_system.h"
#include "lua/lua.h"

namespace ostrel {

std::string DynamicRect::ToString() const {
  return engine::Format("index:{0},x:{1},y:{2},w:{3},h:{4}", Index, mRect.x, mRect.y, mRect.width, mRect.height);
}

// The rectangle doubles as the in-use mark: the renderer treats an item without one as free to
// hand out.
void DynamicInfinityItem::SetDRect(std::optional<DynamicRect> r) {
  rect_ = r;
  if (gameObject()) gameObject()->SetActive(r.has_value());
}

void DynamicInfinityItem::SetData(std::optional<std::int64_t> data) {
  if (!data) return;
  // OnInit runs before data_ is stored, so on the first entry GetData is still empty inside it.
  if (!is_create_) {
    OnInit();
    is_create_ = true;
  }
  data_ = data;
  // Lets the code after OnUpdate notice that the object is gone without touching its members.
  engine::Ref<DynamicInfinityItem> self = this;
  OnUpdate();
  // A handler may have destroyed the item.
  if (self) OnRenderer();
}

// Handlers run from a copy: one that destroys its item keeps its closure.
void DynamicInfinityItem::OnSelect() {
  if (!OnSelectHandler || !data_) return;
  auto handler = OnSelectHandler;
  // Entries are stored as 64-bit values but handlers take an int, so values passed to them must
  // fit one.
  handler(static_cast<int>(*data_));
}

void DynamicInfinityItem::OnUpdate() {
  if (!OnUpdateDataHandler || !data_) return;
  auto handler = OnUpdateDataHandler;
  handler(static_cast<int>(*data_));
}

DynamicRect DynamicInfinityListRenderer::RectOf(int index) const {
  // This may be called before InitRendererList has checked the counts, so a column count below 1
  // is treated as 1 to avoid dividing by zero.
  const int columns = std::max(ColumnCount, 1);
  const int row = index / columns, col = index % columns;
  // The rectangle starts at the cell's lower edge, hence the extra cell height. With 3 columns,
  // cells of 100 x 50 and blocks of 110 x 60, index 7 is row 2, column 1: x 110, y -120 - 50 =
  // -170.
  return {{col * GetBlockSizeX(), -row * GetBlockSizeY() - CellSize.y, CellSize.x, CellSize.y}, index};
}

void DynamicInfinityListRenderer::InitRendererList(engine::GameObject* itemTemplate, OnCreate onCreate,
                                                   std::function<void()> onComplete) {
  if (has_inited_) return;
  if (!itemTemplate) throw engine::ArgumentError("InitRendererList needs an item template");
  // Checked before anything is made, so a failed call leaves nothing behind.
  if (!itemTemplate->GetComponent<DynamicInfinityItem>())
    throw engine::ArgumentError("Render must extend DynamicInfinityItem");
  // Block sizes are checked as well as cell sizes because negative spacing can cancel a cell's
  // size, and the later row and column arithmetic divides by them. has_inited_ stays false here,
  // so a later call may try again.
  if (ColumnCount < 1 || RowCount < 1 || CellSize.x <= 0 || CellSize.y <= 0 || GetBlockSizeX() <= 0 ||
      GetBlockSizeY() <= 0) {
    LogSystem::Error("DynamicInfinityListRenderer on {0}: needs counts of 1 or more and positive cell sizes",
                     gameObject()->name());
    return;
  }
  content_ = dynamic_cast<engine::UIRect*>(transform());
  if (!content_) {
    LogSystem::Error("DynamicInfinityListRenderer on {0}: needs a rectangle transform", gameObject()->name());
    return;
  }
  // The last row and column need no spacing after them: 3 rows of block height 60 with spacing 10
  // make a window 170 high.
  mask_size_ = {GetBlockSizeX() * ColumnCount - SpacingSize.x, GetBlockSizeY() * RowCount - SpacingSize.y};
  // Optional: the scroll rectangle is used only to stop its movement when a glide starts.
  if (auto* parent = content_->parent()) scroll_ = parent->gameObject()->GetComponent<engine::ScrollRectangle>();
  // A window of RowCount rows that stops partway through a row touches one row more. With spacing
  // of zero or more it cannot touch more than that, so these items are enough.
  renderer_count_ = ColumnCount * (RowCount + 1);
  // Until data is applied the list acts as if it had one entry per item, so the grid shows without
  // data.
  UpdateDynamicRects(renderer_count_);
  SetListRenderSize(renderer_count_);
  items_.clear();
  items_.reserve(renderer_count_);
  shown_.assign(static_cast<std::size_t>(renderer_count_ + ColumnCount), 0);
  for (int i = 0; i < renderer_count_; ++i) {
    engine::GameObject* go = engine::Instantiate(*itemTemplate, content_.get());
    if (!go) continue;
    go->transform()->SetLocalRotation(glm::quat(1, 0, 0, 0));
    go->transform()->SetLocalScale(glm::vec3(1.0f));
    if (auto* r = dynamic_cast<engine::UIRect*>(go->transform())) {
      // Items hang from the content's upper left corner by their lower left.
      r->SetAnchorMin({0, 1});
      r->SetAnchorMax({0, 1});
      r->SetPivot({0, 0});
      // With both anchors on one point, the size delta is the item's full size.
      r->SetSizeDelta(CellSize);
    }
    auto* item = go->GetComponent<DynamicInfinityItem>();
    items_.push_back(item);
    // Placed for its index but free (hidden): the first frame hands it to a
    // visible entry and shows it, data or not.
    PlaceItem(*item, i);
    item->SetDRect(std::nullopt);
    if (onCreate) onCreate(go);
  }
  if (onComplete) onComplete();
  // Set last, so Update renders nothing until both callbacks have run.
  has_inited_ = true;
}

// Only the count is kept; rectangles are worked out from the index when needed.
void DynamicInfinityListRenderer::UpdateDynamicRects(int count) { rect_count_ = std::max(count, 0); }

void DynamicInfinityListRenderer::SetListRenderSize(int count) {
  // Rounds up to whole rows: 7 entries in 3 columns make 3 rows, which with block height 60 and
  // spacing 10 give a height of 170.
  const int rows = (std::max(count, 0) + ColumnCount - 1) / ColumnCount;
  // An empty list has no height (not minus one spacing).
  const float height = std::max(0.0f, GetBlockSizeY() * rows - SpacingSize.y);
  if (content_) content_->SetSizeWithCurrentAnchors(engine::UIRect::Axis::Vertical, height);
  rect_mask_ = {0, -mask_size_.y, mask_size_.x, mask_size_.y};
}

void DynamicInfinityListRenderer::PlaceItem(DynamicInfinityItem& item, int index) {
  auto* r = dynamic_cast<engine::UIRect*>(item.transform());
  if (!r) return;
  const int row = index / ColumnCount, col = index % ColumnCount;
  r->SetAnchoredPosition3D(glm::vec3(0.0f));
  // Must agree with the lower left corner in RectOf, since visibility is judged by that formula
  // and the item is drawn by this one. It relies on the anchors and pivot set in InitRendererList.
  r->SetAnchoredPosition({col * GetBlockSizeX(), -CellSize.y - row * GetBlockSizeY()});
}

void DynamicInfinityListRenderer::SetDataProvider(std::vector<std::int64_t> data) {
  data_ = std::move(data);
  has_data_ = true;
  ApplyDataProvider();
}

void DynamicInfinityListRenderer::RefreshDataProvider() {
  if (!has_data_) throw engine::InvalidOperationError("dataProviders 为空！请先使用SetDataProvider ");
  ApplyDataProvider();
}

void DynamicInfinityListRenderer::ApplyDataProvider() {
  // Raised even before the list is set up, and before anything else changes, so a render pass
  // whose handler refilled the list knows to stop.
  ++generation_;
  // Before InitRendererList the entries are only stored; a call after it sizes the list to them.
  if (!has_inited_) return;
  UpdateDynamicRects(static_cast<int>(data_.size()));
  SetListRenderSize(static_cast<int>(data_.size()));
  // Freeing every item makes the next pass hand them all out again, so handlers also run for
  // entries whose index did not change.
  for (auto& item : items_)
    if (item) item->SetDRect(std::nullopt);
}

void DynamicInfinityListRenderer::Update() {
  if (has_inited_) UpdateRender();
}

void DynamicInfinityListRenderer::UpdateRender() {
  if (!content_) return;
  // The window moves down through the content as the content moves up: at 130 with a window 170
  // high it spans -300 to -130.
  rect_mask_.y = -mask_size_.y - content_->anchoredPosition().y;
  // Rows are a function of the index, so the visible ones come from the
  // window's edges: strict overlap, rectangles that only touch stay out.
  const float by = GetBlockSizeY();
  // For that window, with cells 50 high and blocks of 60, lo is (300 - 170 - 50) / 60 = 1.33 and
  // hi is 300 / 60 = 5, so rows 2 to 4 show. Row 5 begins exactly at -300, only touches the edge
  // and is left out.
  const float lo = (-rect_mask_.y - rect_mask_.height - CellSize.y) / by;  // row > lo
  const float hi = -rect_mask_.y / by;                                     // row < hi
  const int rows = (rect_count_ + ColumnCount - 1) / ColumnCount;
  int first_row = std::max(0, static_cast<int>(std::floor(lo)) + 1);
  int last_row = std::min(rows - 1, static_cast<int>(std::ceil(hi)) - 1);
  int first = first_row * ColumnCount;
  int last = std::min(rect_count_ - 1, last_row * ColumnCount + ColumnCount - 1);
  // Columns past the window's right edge (a window narrower than its grid).
  const int columns_in = std::clamp(static_cast<int>(std::ceil(rect_mask_.width / GetBlockSizeX())), 0, ColumnCount);
  // Turns any empty result into the range 0 to -1, so that the span below is 0 and not a negative
  // number cast to a huge size.
  if (last < first || columns_in == 0) {
    first = 0;
    last = -1;
  }
  const std::size_t span = static_cast<std::size_t>(last - first + 1);
  if (shown_.size() < span) shown_.resize(span);
  std::fill_n(shown_.begin(), span, 0);
  for (auto& ref : items_) {
    DynamicInfinityItem* item = ref.get();
    if (!item) continue;
    const auto& r = item->DRect();
    if (!r) continue;
    const int i = r->Index;
    // Freed without hiding: one handed a new entry below stays shown, so a
    // scroll step does not deactivate and reactivate the same objects.
    if (i < first || i > last || i % ColumnCount >= columns_in)
      item->rect_.reset();
    else
      shown_[i - first] = 1;
  }
  const unsigned generation = generation_;
  engine::Ref<DynamicInfinityListRenderer> self = this;
  for (int i = first; i <= last; ++i) {
    // An entry that stayed in view keeps its item and is not given its data again; handlers run
    // only when an entry comes into view or after a refill.
    if (shown_[i - first] || i % ColumnCount >= columns_in) continue;
    DynamicInfinityItem* free_item = nullptr;
    for (auto& ref : items_) {
      DynamicInfinityItem* item = ref.get();
      if (item && !item->DRect()) {
        free_item = item;
        break;
      }
    }
    // Reached when more entries are visible than there are items. Items freed above are still
    // active at this point, so they are hidden before the exception leaves.
    if (!free_item) {
      HideFreeItems();
      throw engine::InvalidOperationError("Error");
    }
    // Done before SetData, so handlers find the object active and its index already set.
    free_item->SetDRect(RectOf(i));
    PlaceItem(*free_item, i);
    // Without data an item is still shown, just not filled.
    if (has_data_ && i < static_cast<int>(data_.size())) {
      engine::Ref<DynamicInfinityItem> keep = free_item;
      free_item->SetData(data_[i]);
      // A handler that refilled the list (or destroyed this one) ends the
      // pass; the next frame places the new entries.
      if (!self) return;
      if (generation != generation_ || !keep) {
        HideFreeItems();
        return;
      }
    }
  }
  HideFreeItems();
}

// Finishes the deferred freeing in UpdateRender: items that found no new entry are switched off
// here, so each way out of the pass after freeing has to come through it.
void DynamicInfinityListRenderer::HideFreeItems() {
  for (auto& ref : items_)
    if (DynamicInfinityItem* item = ref.get(); item && !item->rect_ && item->gameObject()->activeSelf())
      item->gameObject()->SetActive(false);
}

void DynamicInfinityListRenderer::LocateRenderItemAtTarget(std::int64_t target, float delay) {
  // Among duplicates the first one wins. A missing target becomes -1, which
  // LocateRenderItemAtIndex rejects with an ArgumentError.
  auto it = std::find(data_.begin(), data_.end(), target);
  LocateRenderItemAtIndex(it == data_.end() ? -1 : static_cast<int>(it - data_.begin()), delay);
}

void DynamicInfinityListRenderer::LocateRenderItemAtIndex(int index, float delay) {
  const int count = static_cast<int>(data_.size());
  if (index < 0 || index >= count) throw engine::ArgumentError(engine::Format("Locate Index Error {0}", index));
  if (!content_) return;
  // The entry's row at the top of the window, but never past the end of the
  // content: the last rows stop at the bottom of the window.
  const int rows = (count + ColumnCount - 1) / ColumnCount;
  // The same height as in SetListRenderSize. 10 entries in 2 columns with blocks of 60 and spacing
  // 10 are 290 high, so a window of 170 stops at 120: index 3 goes to 60, while index 9 would need
  // 240 and is held at 120.
  const float content_height = std::max(0.0f, GetBlockSizeY() * rows - SpacingSize.y);
  const float end = std::max(0.0f, content_height - mask_size_.y);
  const float y = std::min((index / ColumnCount) * GetBlockSizeY(), end);
  // Leftover scroll speed would otherwise disturb the glide.
  if (scroll_) scroll_->StopMovement();
  // A new glide replaces a running one.
  gliding_ = true;
  glide_t_ = 0;
  glide_delay_ = std::max(delay, 0.0f);
  glide_from_ = content_->anchoredPosition();
  glide_to_ = {glide_from_.x, y};
}

void DynamicInfinityListRenderer::LateUpdate() {
  if (!gliding_ || !content_) return;
  glide_t_ += engine::Time::deltaTime();
  // A delay of zero never enters this branch, so the division is sound and the content jumps to
  // its target on the first call. Otherwise the move is linear: 0.2 of 0.5 seconds covers 0.4 of
  // the way.
  if (glide_t_ < glide_delay_) {
    const float p = glide_t_ / glide_delay_;
    content_->SetAnchoredPosition(glide_from_ + (glide_to_ - glide_from_) * p);
  } else {
    // Set to the exact target, so a long last frame cannot overshoot.
    content_->SetAnchoredPosition(glide_to_);
    gliding_ = false;
  }
}

}  // namespace ostrel

// InitRendererList is registered in two forms; the short one passes empty callbacks, which are
// tested before use. A free item reports index -1.
OSTREL_SCRIPT_CLASSES(infinity_list_classes) {
  using namespace ostrel;
  lua::Class<DynamicInfinityItem>("ostrel", "DynamicInfinityItem")
      .Base<engine::Component>()
      .Field("OnSelectHandler", &DynamicInfinityItem::OnSelectHandler)
      .Field("OnUpdateDataHandler", &DynamicInfinityItem::OnUpdateDataHandler)
      .Method("SetData", [](DynamicInfinityItem& i, std::int64_t v) { i.SetData(v); })
      .Method("GetData", &DynamicInfinityItem::GetData)
      .Method("OnSelect", [](DynamicInfinityItem& i) { i.OnSelect(); })
      .Property("index", [](DynamicInfinityItem& i) { return i.DRect() ? i.DRect()->Index : -1; });
  lua::Class<DynamicInfinityListRenderer>("ostrel", "DynamicInfinityListRenderer")
      .Base<engine::Component>()
      .Method("InitRendererList",
              [](DynamicInfinityListRenderer& l, engine::GameObject* t, DynamicInfinityListRenderer::OnCreate c,
                 std::function<void()> done) { l.InitRendererList(t, std::move(c), std::move(done)); })
      .Method("InitRendererList",
              [](DynamicInfinityListRenderer& l, engine::GameObject* t) { l.InitRendererList(t, nullptr, nullptr); })
      .Method("SetDataProvider", &DynamicInfinityListRenderer::SetDataProvider)
      .Method("GetDataProvider", [](DynamicInfinityListRenderer& l) { return l.GetDataProvider(); })
      .Method("RefreshDataProvider", &DynamicInfinityListRenderer::RefreshDataProvider)
      .Method("LocateRenderItemAtTarget",
              [](DynamicInfinityListRenderer& l, std::int64_t t, float d) { l.LocateRenderItemAtTarget(t, d); })
      .Method("LocateRenderItemAtIndex",
              [](DynamicInfinityListRenderer& l, int i, float d) { l.LocateRenderItemAtIndex(i, d); })
      .Method("GetBlockSizeX", &DynamicInfinityListRenderer::GetBlockSizeX)
      .Method("GetBlockSizeY", &DynamicInfinityListRenderer::GetBlockSizeY)
      .Property("rendererCount", &DynamicInfinityListRenderer::rendererCount);
}
