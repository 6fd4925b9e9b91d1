#pragma once
// Read-only bytes that are either a string of their own or a view into
// memory an owner keeps alive (a mapped region of a bundle file), so large
// entries reach their asset without a copy. Copies share the owner.
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::string bytes) : own_(std::move(bytes)) {}  // NOLINT: bytes of our own convert freely
  SharedBytes(const char* text) : own_(text) {}                // NOLINT
  // `view` stays valid while `owner` lives.
  SharedBytes(std::shared_ptr<const void> owner, std::string_view view) : owner_(std::move(owner)), view_(view) {}

  std::string_view view() const { return owner_ ? view_ : std::string_view(own_); }
  const char* data() const { return view().data(); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  // The bytes live in the owner's memory rather than in a string of their own.
  bool isView() const { return owner_ != nullptr; }

  // The bytes as a string: moved out when they are our own, copied from a view.
  std::string str() && { return owner_ ? std::string(view_) : std::move(own_); }

 private:
  std::string own_;
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

}  // namespace engine
