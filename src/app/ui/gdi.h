// Owners of GDI handles, and the selection of an object into a device context.
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace eq::app::ui {

// A font, brush or bitmap, deleted with DeleteObject.
template <typename Object>
struct GdiObjectTraits : NullHandleTraits<Object> {
  static bool Release(Object object) { return DeleteObject(object) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::GdiObject;
};
using Font = UniqueHandle<GdiObjectTraits<HFONT>>;
using Brush = UniqueHandle<GdiObjectTraits<HBRUSH>>;

// The whole screen's device context (GetDC(nullptr)).
struct ScreenDcTraits : NullHandleTraits<HDC> {
  static bool Release(Handle dc) { return ReleaseDC(nullptr, dc) == 1; }
  static constexpr resources::Kind kKind = resources::Kind::GdiObject;
};
using ScreenDc = UniqueHandle<ScreenDcTraits>;

// A memory device context (CreateCompatibleDC).
struct MemoryDcTraits : NullHandleTraits<HDC> {
  static bool Release(Handle dc) { return DeleteDC(dc) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::GdiObject;
};
using MemoryDc = UniqueHandle<MemoryDcTraits>;

// Selects an object into a device context and puts the previous one back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() {
    if (ok()) SelectObject(dc_, previous_);
  }
  bool ok() const { return previous_ && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A normal-weight font of `points` on the screen's resolution; face may be empty (the font
// mapper then picks one).
Font PointFont(int points, const char* face);

}  // namespace eq::app::ui
