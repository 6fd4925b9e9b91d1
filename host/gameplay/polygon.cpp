/*
 * Tests and measures points against polygons on the ground plane, where a 2D point's y holds the
 * scene's z. Init flattens the points and builds the bounds, which let Contains reject far points
 * before it walks the edges. The component runs that test in LateUpdate, remembering a position
 * inside and restoring it when the object is outside.
 */
#include "host/gameplay/polygon.h"

#include "engine/core/transform.h"

namespace ostrel {

BondingBox::BondingBox(const std::vector<glm::vec3>& points) {
  if (points.size() < 2) return;
  min_ = max_ = points[0];
  for (const auto& p : points) {
    min_.x = std::min(min_.x, p.x);
    min_.z = std::min(min_.z, p.z);
    max_.x = std::max(max_.x, p.x);
    max_.z = std::max(max_.z, p.z);
  }
}

bool BondingBox::Contains(const glm::vec3& p) const {
  return min_.x <= p.x && p.x <= max_.x && min_.z <= p.z && p.z <= max_.z;
}

glm::vec2 Edge::GetNearestPoint(glm::vec2 from, glm::vec2 to, glm::vec2 point) {
  glm::vec2 v = to - from;
  // Projects the point onto the segment: for (0,0) to (4,0) and point (1,3), s = 4 and len2 = 16,
  // giving (1,0). A zero-length segment has s = 0 and returns before the division.
  float s = glm::dot(point - from, v);
  if (s <= 0) return from;
  float len2 = glm::dot(v, v);
  if (s >= len2) return to;
  return from + v * (s / len2);
}

void Polygon::Init(const std::vector<glm::vec3>& points) {
  isInited = true;
  points_.clear();
  points_.reserve(points.size());
  for (const auto& p : points) points_.emplace_back(p.x, p.z);
  bounds_ = BondingBox(points);
}

bool Polygon::Contains(const glm::vec3& point) const {
  if (!bounds_.Contains(point)) return false;
  bool inside = false;
  float c = point.z;
  std::size_t n = points_.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const glm::vec2& a = points_[i];
    const glm::vec2& b = points_[j];
    // Half-open in height, so an outline passing through a vertex at this height counts once.
    // Horizontal edges fail the test, which keeps the divisor below from being 0.
    if ((a.y > c) != (b.y > c)) {
      float xc = a.x + (b.x - a.x) * (c - a.y) / (b.y - a.y);
      if (point.x > xc) inside = !inside;
    }
  }
  return inside;
}

glm::vec3 Polygon::GetNearestPoint(const glm::vec3& point) const {
  glm::vec2 p(point.x, point.z);
  if (points_.empty()) return {p.x, p.y, 0.0f};
  // Every edge: the two edges at the nearest vertex can miss a nearer one.
  glm::vec2 best = points_[0];
  float best_d = glm::dot(p - best, p - best);
  std::size_t n = points_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The remainder links the last point to the first.
    glm::vec2 q = Edge::GetNearestPoint(points_[i], points_[(i + 1) % n], p);
    float d = glm::dot(p - q, p - q);
    if (d < best_d) best = q, best_d = d;
  }
  return {best.x, best.y, 0.0f};
}

// Until a position inside has been seen, the object returns to this one, even if it lies outside.
void InPolygonConstainter::Start() { last_in_position_ = transform()->position(); }

void InPolygonConstainter::LateUpdate() {
  if (!polygon_) return;
  glm::vec3 pos = transform()->position();
  if (polygon_->Contains(pos)) {
    last_in_position_ = pos;
    return;
  }
  last_in_position_.y = pos.y;
  transform()->SetPosition(last_in_position_);
}

}  // namespace ostrel
