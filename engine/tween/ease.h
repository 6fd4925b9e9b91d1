#pragma once
// The standard easing curves: f(0) = 0, f(1) = 1, by enum or by name
// ("OutQuad", letter case ignored).
#include <string_view>

#include <boost/describe/enum.hpp>

namespace engine {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};
BOOST_DESCRIBE_ENUM(Ease, Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic,
                    InOutCubic, InQuart, OutQuart, InOutQuart, InQuint, OutQuint, InOutQuint, InExpo, OutExpo,
                    InOutExpo, InCirc, OutCirc, InOutCirc, InBack, OutBack, InOutBack, InElastic, OutElastic,
                    InOutElastic, InBounce, OutBounce, InOutBounce)

// What a tween eases with unless told otherwise.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// The eased fraction for t in [0, 1] (t outside is clamped).
float EaseValue(Ease ease, float t);
// False when no ease has that name.
bool EaseFromName(std::string_view name, Ease& out);

}  // namespace engine
