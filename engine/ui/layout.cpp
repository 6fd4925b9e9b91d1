/*
 * Arranges the child rectangles of layout groups in a row, a column or a grid, and registers the
 * layout types with the script layer. An enabled controller puts itself in the UI system's list,
 * and RebuildIfChanged compares a digest of the layout's inputs with the last one so that an
 * unchanged group costs no writes. A rebuild first fits the group's own size when a fitter is
 * present, then hands the filtered children to Arrange. Both Arrange versions turn content size
 * into a start offset and place every child through SetChildAlongAxis. The digest must be taken
 * after the rebuild, because the rebuild changes what it reads.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/game_object.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_system.h"
#include "lua/lua.h"

namespace engine {

namespace {

// FNV-1a over raw bytes. The result depends on order, so the same values mixed in another sequence
// give another digest.
void Mix(std::uint64_t& h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
}
// Hashes the object's own bytes, so it suits plain values without padding bytes or pointers to
// data that matters.
template <class T>
void Mix(std::uint64_t& h, const T& v) {
  Mix(h, &v, sizeof v);
}

// Every frame's change check goes through these: no lists are built.
template <class F>
void ForEachElement(const GameObject& go, F&& f) {
  for (int i = 0, n = go.componentCount(); i < n; ++i)
    if (auto* e = dynamic_cast<LayoutElement*>(go.GetComponentAt(i)); e && e->enabled()) f(*e);
}

// One enabled element with ignoreLayout set is enough, whatever other elements on the object say.
bool Ignored(const GameObject& go) {
  bool ignored = false;
  ForEachElement(go, [&](const LayoutElement& e) { ignored = ignored || e.ignoreLayout; });
  return ignored;
}

// Starts from the current size and overrides each axis on its own. Zero counts as a stated
// preference; a negative value leaves the axis alone. With several enabled elements the last one
// to state a value wins.
glm::vec2 ChildSize(UIRect& child) {
  glm::vec2 s = child.size();
  ForEachElement(*child.gameObject(), [&](const LayoutElement& e) {
    if (e.preferredWidth >= 0) s.x = e.preferredWidth;
    if (e.preferredHeight >= 0) s.y = e.preferredHeight;
  });
  return s;
}

}  // namespace

// Marking it dirty makes the next RebuildIfChanged lay out whatever the stored digest says, since
// children may have changed while it was disabled.
void LayoutController::OnEnable() {
  dirty_ = true;
  if (UISystem* ui = UISystem::current()) ui->layouts.push_back(this);
}

// The list holds plain pointers, so the entry has to go when the controller is disabled.
void LayoutController::OnDisable() {
  if (UISystem* ui = UISystem::current()) std::erase(ui->layouts, this);
}

void LayoutController::RebuildIfChanged() {
  if (!dirty_ && Signature() == last_signature_) return;
  Rebuild();
  dirty_ = false;
  // Taken again after Rebuild, since fitting and arranging can change the sizes it covers. The
  // digest from before would differ on the next check and cause a needless second rebuild.
  last_signature_ = Signature();
}

void LayoutController::ForceRebuild(UIRect& root) {
  // Parents come first because a group may resize its children, and a nested group needs its final
  // size before it arranges its own.
  for (LayoutController* c : root.gameObject()->GetComponentsInChildren<LayoutController>()) {
    if (!c->enabled()) continue;
    c->Rebuild();
    c->dirty_ = false;
    c->last_signature_ = c->Signature();
  }
}

UIRect* LayoutGroup::rect() const { return dynamic_cast<UIRect*>(transform()); }

std::vector<UIRect*> LayoutGroup::rectChildren() const {
  std::vector<UIRect*> out;
  Transform* t = transform();
  for (int i = 0, n = t->childCount(); i < n; ++i) {
    auto* c = dynamic_cast<UIRect*>(t->GetChild(i));
    if (c && c->gameObject()->activeSelf() && !Ignored(*c->gameObject())) out.push_back(c);
  }
  return out;
}

// Uses the same child filter as rectChildren without building a vector, so the two conditions must
// stay in step. Spacing and the grid settings are not mixed in; SetDirty forces a rebuild after
// changing those.
std::uint64_t LayoutGroup::Signature() {
  std::uint64_t h = 1469598103934665603ull;
  UIRect* r = rect();
  if (!r) return h;
  Mix(h, r->size());
  Mix(h, padding);
  Mix(h, childAlignment);
  Transform* t = transform();
  for (int i = 0, n = t->childCount(); i < n; ++i) {
    auto* c = dynamic_cast<UIRect*>(t->GetChild(i));
    if (!c || !c->gameObject()->activeSelf() || Ignored(*c->gameObject())) continue;
    // The ID makes a reorder, or a swap for a child of equal size, change the digest.
    Mix(h, c->GetInstanceID());
    Mix(h, ChildSize(*c));
    Mix(h, c->pivot());
  }
  return h;
}

void LayoutGroup::Rebuild() {
  UIRect* r = rect();
  if (!r) return;
  // Fitting comes before Arrange because StartOffset and the flexible grid read the group's size.
  // Both axes use measurements taken before either is resized.
  if (auto* fit = GetComponent<ContentSizeFitter>(); fit && fit->enabled()) {
    const glm::vec2 pref = preferredSize(), min = minSize();
    const FitMode modes[2] = {fit->horizontalFit, fit->verticalFit};
    for (int a = 0; a < 2; ++a) {
      if (modes[a] == FitMode::Unconstrained) continue;
      float want = modes[a] == FitMode::PreferredSize ? pref[a] : min[a];
      if (r->size()[a] != want) r->SetSizeWithCurrentAnchors(static_cast<UIRect::Axis>(a), want);
    }
  }
  Arrange(rectChildren());
}

float LayoutGroup::Alignment(int axis) const {
  const int a = static_cast<int>(childAlignment);
  return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Needs a non-null rect, which Rebuild has checked. Width 200 with padding 10 on both sides and
// content 100 leaves 80 spare; centred, the content starts at 10 + 40 = 50. Content that is too
// large makes the surplus negative and moves a centred start back.
float LayoutGroup::StartOffset(int axis, float contentSize) const {
  const float pad = axis == 0 ? static_cast<float>(padding.horizontal()) : static_cast<float>(padding.vertical());
  const float surplus = rect()->size()[axis] - (contentSize + pad);
  return (axis == 0 ? static_cast<float>(padding.left) : static_cast<float>(padding.top)) + surplus * Alignment(axis);
}

void LayoutGroup::SetChildAlongAxis(UIRect& child, int axis, float pos, float size) {
  // With both anchors at the upper left, sizeDelta is the size itself, so the old size is read
  // before the anchors move and written back after.
  if (child.anchorMin() != glm::vec2(0, 1) || child.anchorMax() != glm::vec2(0, 1)) {
    const glm::vec2 keep = child.size();
    child.SetAnchorMin(glm::vec2(0, 1));
    child.SetAnchorMax(glm::vec2(0, 1));
    child.SetSizeDelta(keep);
  }
  glm::vec2 sd = child.sizeDelta();
  if (sd[axis] != size) {
    sd[axis] = size;
    child.SetSizeDelta(sd);
  }
  glm::vec2 ap = child.anchoredPosition();
  // The anchored position is that of the pivot, and y grows upwards. For pos 20, size 50 and a
  // central pivot, x becomes 45 and y becomes -45.
  ap[axis] = axis == 0 ? pos + size * child.pivot().x : -pos - size * (1.0f - child.pivot().y);
  child.SetAnchoredPosition(ap);
}

glm::vec2 LinearLayoutGroup::preferredSize() const {
  const auto children = rectChildren();
  float main = 0, cross = 0;
  const int other = 1 - axis_;
  for (UIRect* c : children) {
    glm::vec2 s = ChildSize(*c);
    main += s[axis_];
    cross = std::max(cross, s[other]);
  }
  // Gaps lie between children: three of width 50 with spacing 10 need 170. The empty check keeps
  // the unsigned size() - 1 from wrapping.
  if (!children.empty()) main += spacing * static_cast<float>(children.size() - 1);
  glm::vec2 out;
  out[axis_] = main;
  out[other] = cross;
  return out + minSize();
}

void LinearLayoutGroup::Arrange(const std::vector<UIRect*>& children) {
  const int other = 1 - axis_;
  float total = 0;
  for (UIRect* c : children) total += ChildSize(*c)[axis_];
  if (!children.empty()) total += spacing * static_cast<float>(children.size() - 1);
  float pos = StartOffset(axis_, total);
  for (UIRect* c : children) {
    const glm::vec2 s = ChildSize(*c);
    SetChildAlongAxis(*c, axis_, pos, s[axis_]);
    // Across the row each child is aligned by its own size, not by that of the largest child.
    SetChildAlongAxis(*c, other, StartOffset(other, s[other]), s[other]);
    pos += s[axis_] + spacing;
  }
}

namespace {
// Script-set fields can hold anything: counts stay in a range where the
// arithmetic below cannot overflow.
constexpr int kMaxCells = 1 << 20;
// One gap is added to the space because k cells have k - 1 gaps: 320 with cells of 100 and gaps of
// 10 gives 330 / 110 = 3. The small extra keeps rounding from losing a cell that fits exactly. The
// upper limit is tested before the cast, as converting an out-of-range float to int is undefined.
int CellsIn(float avail, float cell, float gap) {
  const float step = cell + gap;
  if (!(step > 0)) return 1;
  const float k = std::floor((avail + gap + 0.001f) / step);
  if (!(k >= 1.0f)) return 1;  // also NaN
  return k >= static_cast<float>(kMaxCells) ? kMaxCells : static_cast<int>(k);
}
}  // namespace

glm::ivec2 GridLayoutGroup::CellCounts(int n) const {
  const glm::vec2 size = rect() ? rect()->size() : glm::vec2(0.0f);
  const glm::vec2 avail = size - minSize();
  int cx = 1, cy = 1;
  const int count = std::clamp(constraintCount, 1, kMaxCells);
  if (constraint == GridConstraint::FixedColumnCount) {
    cx = count;
    // Division rounded up: 7 children in 3 columns take 3 rows.
    cy = n > 0 ? (n + cx - 1) / cx : 1;
  } else if (constraint == GridConstraint::FixedRowCount) {
    cy = count;
    cx = n > 0 ? (n + cy - 1) / cy : 1;
  } else {
    cx = CellsIn(avail.x, cellSize.x, spacing.x);
    cy = CellsIn(avail.y, cellSize.y, spacing.y);
  }
  return {cx, cy};
}

glm::vec2 GridLayoutGroup::preferredSize() const {
  const int n = static_cast<int>(rectChildren().size());
  glm::ivec2 cells = CellCounts(n);
  int cols = cells.x, rows = cells.y;
  // The preferred width aims at a near-square grid, limited to the columns that fit now, while the
  // height follows from the current column count. Ten children with room for 3 columns give 3
  // columns and 4 rows.
  if (constraint == GridConstraint::Flexible) {
    cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n)))));
    cols = std::min(cols, cells.x);
    rows = n > 0 ? (n + cells.x - 1) / cells.x : 0;
  }
  auto extent = [](int k, float cell, float gap) { return k > 0 ? cell * k + gap * (k - 1) : 0.0f; };
  return glm::vec2(extent(cols, cellSize.x, spacing.x), extent(rows, cellSize.y, spacing.y)) + minSize();
}

void GridLayoutGroup::Arrange(const std::vector<UIRect*>& children) {
  const int n = static_cast<int>(children.size());
  if (n == 0) return;
  const glm::ivec2 cells = CellCounts(n);
  // perMain is how many cells fill one line before the next begins. The actual counts are limited
  // to cells the children use, so alignment works on the occupied block: 5 children at 3 a line
  // occupy 3 by 2.
  int perMain, actualX, actualY;
  if (startAxis == GridAxis::Horizontal) {
    perMain = cells.x;
    actualX = std::clamp(cells.x, 1, n);
    actualY = std::clamp(cells.y, 1, (n + perMain - 1) / perMain);
    if (constraint != GridConstraint::Flexible) actualY = std::clamp((n + perMain - 1) / perMain, 1, n);
  } else {
    perMain = cells.y;
    actualY = std::clamp(cells.y, 1, n);
    actualX = std::clamp(cells.x, 1, (n + perMain - 1) / perMain);
    if (constraint != GridConstraint::Flexible) actualX = std::clamp((n + perMain - 1) / perMain, 1, n);
  }
  const glm::vec2 required(actualX * cellSize.x + (actualX - 1) * spacing.x,
                           actualY * cellSize.y + (actualY - 1) * spacing.y);
  const glm::vec2 start(StartOffset(0, required.x), StartOffset(1, required.y));
  // The corner value's low bit means right and its high bit means lower. Indices are then mirrored
  // within the occupied block, so column 0 of 3 becomes column 2.
  const int cornerX = static_cast<int>(startCorner) % 2, cornerY = static_cast<int>(startCorner) / 2;
  for (int i = 0; i < n; ++i) {
    int px, py;
    if (startAxis == GridAxis::Horizontal) {
      px = i % perMain;
      py = i / perMain;
    } else {
      px = i / perMain;
      py = i % perMain;
    }
    if (cornerX == 1) px = actualX - 1 - px;
    if (cornerY == 1) py = actualY - 1 - py;
    SetChildAlongAxis(*children[static_cast<std::size_t>(i)], 0, start.x + (cellSize.x + spacing.x) * px, cellSize.x);
    SetChildAlongAxis(*children[static_cast<std::size_t>(i)], 1, start.y + (cellSize.y + spacing.y) * py, cellSize.y);
  }
}

}  // namespace engine

OSTREL_SCRIPT_CLASSES(layout) {
  using namespace engine;
  // The constructor's arguments follow the struct's field order: left, right, top, bottom.
  ostrel::lua::Class<RectOffset>("engine", "RectOffset")
      .Constructor([](int l, int r, int t, int b) { return std::make_shared<RectOffset>(RectOffset{l, r, t, b}); });
  ostrel::lua::Class<LayoutElement>("engine", "LayoutElement").Base<Component>();
  ostrel::lua::Class<ContentSizeFitter>("engine", "ContentSizeFitter").Base<Component>().Enum<FitMode>("FitMode");
  ostrel::lua::Class<LayoutGroup>("engine", "LayoutGroup")
      .Base<Component>()
      .Method("SetDirty", &LayoutGroup::SetDirty)
      .Static("ForceRebuild", [](UIRect* root) {
        if (root) LayoutController::ForceRebuild(*root);
      });
  ostrel::lua::Class<HorizontalLayoutGroup>("engine", "HorizontalLayoutGroup").Base<LayoutGroup>();
  ostrel::lua::Class<VerticalLayoutGroup>("engine", "VerticalLayoutGroup").Base<LayoutGroup>();
  ostrel::lua::Class<GridLayoutGroup>("engine", "GridLayoutGroup").Base<LayoutGroup>();
}
