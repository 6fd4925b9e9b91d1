#pragma once
// Liveness tokens. An engine object owns the only strong token; handles and
// delegates keep weak ones, which expire the moment the object is destroyed.
#include <memory>

namespace engine {

struct LifeBlock {
  void* object = nullptr;
};
using LifeToken = std::shared_ptr<LifeBlock>;
using WeakLife = std::weak_ptr<LifeBlock>;

// A type whose instances can die while others still refer to them exposes
// `WeakLife Life() const`.
template <class T>
concept HasLife = requires(const T& t) {
  { t.Life() } -> std::convertible_to<WeakLife>;
};

}  // namespace engine
