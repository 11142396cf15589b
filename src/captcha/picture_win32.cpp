// Decodes captcha image bytes with the OLE picture loader into a bitmap (or icon) of our own.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "captcha/captcha.h"

namespace eq::captcha {
namespace {

constexpr short kPictureTypeBitmap = 1;
constexpr short kPictureTypeIcon = 3;

// A movable memory block, freed unless a stream has taken it over. GlobalFree answers null
// when it freed the block.
struct GlobalMemoryTraits : NullHandleTraits<HGLOBAL> {
  static bool Release(Handle block) { return GlobalFree(block) == nullptr; }
  static constexpr resources::Kind kKind = resources::Kind::GlobalMemory;
};
using GlobalBlock = UniqueHandle<GlobalMemoryTraits>;

// One reference to a COM object. Release answers the remaining count, so it cannot report a
// refusal.
template <typename Interface>
struct ComTraits : NullHandleTraits<Interface*> {
  static bool Release(Interface* object) {
    object->Release();
    return true;
  }
  static constexpr resources::Kind kKind = resources::Kind::ComObject;
};
template <typename Interface>
using ComRef = UniqueHandle<ComTraits<Interface>>;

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

bool PictureTraits::Release(PictureHandle picture) {
  return picture.isIcon ? DestroyIcon(static_cast<HICON>(picture.handle)) != FALSE
                        : DeleteObject(static_cast<HGDIOBJ>(picture.handle)) != FALSE;
}

Picture PictureFromBytes(const Bytes& bytes) {
  // The loader takes the size as a LONG.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return {};
  if (IsTruncatedBitmapFile(bytes)) return {};

  GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block || !CopyInto(block.get(), bytes)) return {};

  ComRef<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, stream.out()))) return {};
  block.release();  // freed with the stream from now on

  ComRef<IPicture> picture;
  if (FAILED(OleLoadPicture(stream.get(), static_cast<LONG>(bytes.size()), TRUE, IID_IPicture,
                            reinterpret_cast<void**>(static_cast<IPicture**>(picture.out())))) ||
      !picture) {
    return {};
  }

  OLE_HANDLE handle = 0;
  if (FAILED(picture.get()->get_Handle(&handle))) return {};
  short type = 0;
  if (FAILED(picture.get()->get_Type(&type))) return {};

  // Copies, so the result outlives the picture object released below.
  const auto source = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle));
  if (type == kPictureTypeBitmap) return Picture(CopyImage(source, IMAGE_BITMAP, 0, 0, 0), false);
  if (type == kPictureTypeIcon) return Picture(CopyIcon(static_cast<HICON>(source)), true);
  return {};  // metafiles are not shown
}

}  // namespace eq::captcha
