#pragma once
// Ground-plane geometry: polygons on the scene's XZ plane (authored as 3D
// points; only x and z count), their bounds, segments, and a component that
// keeps an object inside a polygon.
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "engine/core/component.h"

namespace ostrel {

class BondingBox {
 public:
  BondingBox() = default;
  // Fewer than 2 points leave the box all zero; y keeps the first point's.
  explicit BondingBox(const std::vector<glm::vec3>& points);
  // Inside or on the border in x and z; y is ignored.
  bool Contains(const glm::vec3& p) const;
  const glm::vec3& min() const { return min_; }
  const glm::vec3& max() const { return max_; }

 private:
  glm::vec3 min_{0.0f};
  glm::vec3 max_{0.0f};
};

class Edge {
 public:
  Edge(glm::vec2 from, glm::vec2 to) : from_(from), to_(to) {}
  // x lies in the half-open span between the two ends' x (y likewise).
  bool IsInXRange(float x) const { return (x < to_.x) != (x < from_.x); }
  bool IsInYRange(float y) const { return (y < to_.y) != (y < from_.y); }
  int GetSide(glm::vec2) const { return 0; }
  // The point of the segment from-to nearest to point.
  static glm::vec2 GetNearestPoint(glm::vec2 from, glm::vec2 to, glm::vec2 point);

 private:
  glm::vec2 from_;
  glm::vec2 to_;
};

class Polygon {
 public:
  bool isInited = false;

  // Takes (x, z) of each point, in order; the polygon closes from the last
  // point to the first. A second Init replaces the points.
  void Init(const std::vector<glm::vec3>& points);
  // Even-odd rule on x and z, after the bounds test.
  bool Contains(const glm::vec3& point) const;
  // The nearest point of the outline as (x, z, 0): the plane coordinates in
  // the first two components. An empty polygon answers the point's own.
  glm::vec3 GetNearestPoint(const glm::vec3& point) const;

  const std::vector<glm::vec2>& points() const { return points_; }
  const BondingBox& bounds() const { return bounds_; }

 private:
  std::vector<glm::vec2> points_;
  BondingBox bounds_;
};

// After each frame's updates, moves its object back to the last position
// inside the polygon (at its current height) when it left it.
class InPolygonConstainter : public engine::Component {
 public:
  void SetPolygon(std::shared_ptr<const Polygon> p) { polygon_ = std::move(p); }
  void Start() override;
  void LateUpdate() override;

 private:
  std::shared_ptr<const Polygon> polygon_;
  glm::vec3 last_in_position_{0.0f};
};

}  // namespace ostrel
