/*
 * Supplies the canvas order and the text clean-up for painting. CanvasesInDrawOrder filters and
 * sorts the current UISystem's canvases, while StripMarkup and NextCodePoint work on plain strings
 * and keep no state.
 */
#include "engine/render/draw/painter.h"

#include <algorithm>

#include "engine/core/transform.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"

namespace engine {

void CanvasesInDrawOrder(std::vector<Canvas*>& order) {
  order.clear();
  UISystem* ui = UISystem::current();
  if (!ui) return;
  for (Canvas* c : ui->canvases)
    if (c->isActiveAndEnabled() && (c->isRootCanvas() || c->overrideSorting)) order.push_back(c);
  auto cameraOf = [](const Canvas* c) { return c->rootCanvas()->eventCamera(); };
  auto depth = [](const Canvas* c, const Camera* cam) {
    return cam->WorldToScreenPoint(c->transform()->position()).z;
  };
  // Stable, so canvases equal in every test keep their order in the UISystem's list.
  std::stable_sort(order.begin(), order.end(), [&](const Canvas* a, const Canvas* b) {
    const Camera *ca = cameraOf(a), *cb = cameraOf(b);
    if ((ca != nullptr) != (cb != nullptr)) return ca != nullptr;
    if (a->effectiveSortingLayerID() != b->effectiveSortingLayerID())
      return a->effectiveSortingLayerID() < b->effectiveSortingLayerID();
    if (a->effectiveSortingOrder() != b->effectiveSortingOrder())
      return a->effectiveSortingOrder() < b->effectiveSortingOrder();
    return ca && cb && depth(a, ca) > depth(b, cb);
  });
}

void StripMarkup(std::string& s) {
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      size_t close = s.find('>', i);
      // A '<' with no '>' after it is kept as text: "<b>Hi</b>" becomes "Hi", but "a < b" is
      // unchanged.
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    s[out++] = s[i];
  }
  s.resize(out);
}

char32_t NextCodePoint(std::string_view s, size_t& i) {
  // The caller ensures i < s.size(); i always advances by at least one byte.
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0 || b >= 0xF8) return U'\uFFFD';
  // The mask keeps the lead byte's payload bits. E4 B8 AD: E4 gives 4, B8 makes it 0x138, AD makes
  // it 0x4E2D.
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so the next call starts with it.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

}  // namespace engine
