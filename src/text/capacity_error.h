#pragma once

#include <stdexcept>

namespace text {

// Raised when a text does not fit in the buffer's capacity.
class CapacityError : public std::runtime_error {
 public:
  CapacityError() : std::runtime_error("Text exceeds memo capacity") {}
};

}  // namespace text
