#pragma once

#include <string>
#include <string_view>

namespace listing {

// A wildcard for entry names: "*" stands for any run of bytes, "?" for exactly one byte, every
// other byte for itself (case-sensitive, as the file system is). "*.*" matches every name, names
// without a dot included, as on the system this program's searches come from.
class Mask {
 public:
  explicit Mask(std::string_view text);

  bool Matches(std::string_view name) const;

 private:
  std::string text_;
  bool matches_all_;
};

}  // namespace listing
