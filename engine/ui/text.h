#pragma once
// A text label as data: what it would show.
#include <string>

#include <boost/describe/class.hpp>

#include "engine/core/component.h"

namespace engine {

class Text : public Component {
 public:
  std::string text;

  BOOST_DESCRIBE_CLASS(Text, (), (text), (), ())
};

}  // namespace engine
