#pragma once

#include <string>
#include <string_view>

#include "platform/Crypto.h"

namespace platform {

// A secret's bytes, such as a typed password, wiped when they go. It is
// neither copied nor moved, so that no copy is left behind unwiped.
class Secret {
 public:
  explicit Secret(std::string_view text) : text_(text) {}
  ~Secret() { crypto::Cleanse({reinterpret_cast<unsigned char*>(text_.data()), text_.size()}); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&&) = delete;
  Secret& operator=(Secret&&) = delete;

  [[nodiscard]] std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace platform
