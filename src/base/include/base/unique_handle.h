// The one owner of a system handle: it releases the handle once, on every path, and keeps the
// live count of its kind. A traits type says what the handle is:
//
//   struct FontTraits : NullHandleTraits<HFONT> {
//     static bool Release(Handle handle) { return DeleteObject(handle) != FALSE; }
//     static constexpr resources::Kind kKind = resources::Kind::GdiObject;  // optional
//   };
//
// `Handle` is the handle's type and `kInvalid` the value that stands for none (NullHandleTraits
// gives the common null pointer). Release answers whether the system let the handle go.
// Without kKind nothing is counted.
#pragma once

#include <utility>

#include "base/resource_count.h"

namespace eq {

template <typename H>
struct NullHandleTraits {
  using Handle = H;
  static constexpr Handle kInvalid = nullptr;
};

template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  // What a call that hands a new handle back through a pointer writes into; the owner counts
  // what the call left there once the call's full expression is over.
  class OutParam {
   public:
    explicit OutParam(UniqueHandle& owner) : owner_(owner) {}
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    ~OutParam() { owner_.Counted(); }
    operator Handle*() const { return &owner_.handle_; }

   private:
    UniqueHandle& owner_;
  };

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) { Counted(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::kInvalid)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Traits::kInvalid);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return !(handle_ == Traits::kInvalid); }

  // Releases the handle held, if any.
  void reset() {
    if (*this) {
      const bool released = Traits::Release(handle_);
      if constexpr (kCounted) resources::Released(Traits::kKind, released);
    }
    handle_ = Traits::kInvalid;
  }

  // Gives the handle up to an owner outside, unreleased.
  Handle release() {
    if constexpr (kCounted) {
      if (*this) resources::HandedOver(Traits::kKind);
    }
    return std::exchange(handle_, Traits::kInvalid);
  }

  // Lets go of the handle without releasing it and without another owner taking it: it stays
  // open, and live in the counts, until the process ends.
  void Abandon() { handle_ = Traits::kInvalid; }

  // For the out-parameter of one call; whatever was held is released first.
  OutParam out() {
    reset();
    return OutParam(*this);
  }

 private:
  static constexpr bool kCounted = requires { Traits::kKind; };

  void Counted() {
    if constexpr (kCounted) {
      if (*this) resources::Acquired(Traits::kKind);
    }
  }

  Handle handle_ = Traits::kInvalid;
};

}  // namespace eq
