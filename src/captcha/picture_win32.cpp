// Decodes captcha image bytes with the OLE picture loader into a bitmap (or icon) of our own.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "captcha/captcha.h"
#include "text/resource_count.h"

namespace eq::captcha {
namespace {

constexpr short kPictureTypeBitmap = 1;
constexpr short kPictureTypeIcon = 3;

// A movable memory block, freed unless a stream has taken it over.
class GlobalBlock {
 public:
  explicit GlobalBlock(SIZE_T size) : block_(GlobalAlloc(GMEM_MOVEABLE, size)) {
    if (block_ != nullptr) resources::Acquired(resources::Kind::GlobalMemory);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() {
    // GlobalFree answers null when it freed the block.
    if (block_ != nullptr) resources::Released(resources::Kind::GlobalMemory, GlobalFree(block_) == nullptr);
  }
  HGLOBAL get() const { return block_; }
  void HandOver() {
    if (block_ != nullptr) resources::HandedOver(resources::Kind::GlobalMemory);
    block_ = nullptr;
  }

 private:
  HGLOBAL block_;
};

// Holds one reference to a COM object and releases it once.
template <typename T>
class ComRef {
 public:
  // The out-parameter of one call; counts the reference the call left behind, if any.
  class OutSlot {
   public:
    explicit OutSlot(T*& slot) : slot_(slot) {}
    OutSlot(const OutSlot&) = delete;
    OutSlot& operator=(const OutSlot&) = delete;
    ~OutSlot() {
      if (slot_ != nullptr) resources::Acquired(resources::Kind::ComObject);
    }
    operator T**() const { return &slot_; }
    operator void**() const { return reinterpret_cast<void**>(&slot_); }

   private:
    T*& slot_;
  };

  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    // Release answers the remaining count, so it cannot report a refusal.
    if (object_ != nullptr) {
      object_->Release();
      resources::Released(resources::Kind::ComObject, true);
    }
  }
  T* get() const { return object_; }
  OutSlot out() { return OutSlot(object_); }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

std::uint32_t LittleEndian32(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A BMP whose header points past the bytes we have is cut short. The loader would take the
// header's word for it and read beyond the end of the block (Wine's does), so it never sees it.
bool IsTruncatedBitmapFile(const Bytes& bytes) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  constexpr std::size_t kFileAndCoreHeaders = 14 + 12;
  if (bytes.size() < kFileAndCoreHeaders) return true;
  const std::uint32_t declaredSize = LittleEndian32(bytes, 2);  // 0 is allowed: unknown
  const std::uint32_t pixelOffset = LittleEndian32(bytes, 10);
  return declaredSize > bytes.size() || pixelOffset >= bytes.size();
}

bool CopyInto(HGLOBAL block, const Bytes& bytes) {
  void* memory = GlobalLock(block);
  if (memory == nullptr) return false;
  std::memcpy(memory, bytes.data(), bytes.size());
  GlobalUnlock(block);
  return true;
}

}  // namespace

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    Picture old(std::move(*this));
    handle_ = other.handle_;
    isIcon_ = other.isIcon_;
    other.handle_ = nullptr;
  }
  return *this;
}

Picture::~Picture() {
  if (handle_ == nullptr) return;
  const bool deleted = isIcon_ ? DestroyIcon(static_cast<HICON>(handle_)) != FALSE
                               : DeleteObject(static_cast<HGDIOBJ>(handle_)) != FALSE;
  resources::Released(resources::Kind::GdiObject, deleted);
}

Picture PictureFromBytes(const Bytes& bytes) {
  // The loader takes the size as a LONG.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return {};
  if (IsTruncatedBitmapFile(bytes)) return {};

  GlobalBlock block(bytes.size());
  if (block.get() == nullptr || !CopyInto(block.get(), bytes)) return {};

  ComRef<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, stream.out()))) return {};
  block.HandOver();  // released with the stream from now on

  ComRef<IPicture> picture;
  if (FAILED(OleLoadPicture(stream.get(), static_cast<LONG>(bytes.size()), TRUE, IID_IPicture,
                            picture.out())) ||
      picture.get() == nullptr) {
    return {};
  }

  OLE_HANDLE handle = 0;
  if (FAILED(picture->get_Handle(&handle))) return {};
  short type = 0;
  if (FAILED(picture->get_Type(&type))) return {};

  // Copies, so the result outlives the picture object released below.
  const auto source = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle));
  if (type == kPictureTypeBitmap) {
    HANDLE copy = CopyImage(source, IMAGE_BITMAP, 0, 0, 0);
    if (copy == nullptr) return {};
    resources::Acquired(resources::Kind::GdiObject);
    return Picture(copy, false);
  }
  if (type == kPictureTypeIcon) {
    HICON copy = CopyIcon(static_cast<HICON>(source));
    if (copy == nullptr) return {};
    resources::Acquired(resources::Kind::GdiObject);
    return Picture(copy, true);
  }
  return {};  // metafiles are not shown
}

}  // namespace eq::captcha
