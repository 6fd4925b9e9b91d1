#pragma once
// Errors raised by the cipher, digest and key code.
#include <string>

#include "engine/base/errors.h"

namespace ostrel {

// A cipher or key operation that the primitive refused: bad padding, a length
// that is not whole blocks, an unusable key.
class CryptographicError : public engine::Error {
 public:
  using engine::Error::Error;
};

// A required argument was missing or empty; paramName() names it.
class ArgumentMissingError : public engine::ArgumentError {
 public:
  explicit ArgumentMissingError(std::string paramName)
      : engine::ArgumentError("Value cannot be null or empty. (Parameter '" + paramName + "')"),
        paramName_(std::move(paramName)) {}
  const std::string& paramName() const { return paramName_; }

 private:
  std::string paramName_;
};

}  // namespace ostrel
