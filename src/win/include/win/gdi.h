// Owners of GDI objects and of the window system's menus and image lists, and the selection of
// an object into a device context. Each is counted in its kind while it lives.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "base/unique_handle.h"

namespace eq::win {

// A font, brush or bitmap, deleted with DeleteObject.
template <typename Object>
struct GdiObjectTraits : NullHandleTraits<Object> {
  static bool Release(Object object) { return DeleteObject(object) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::GdiObject;
};
using Font = UniqueHandle<GdiObjectTraits<HFONT>>;
using Brush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using Bitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;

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

// An image list of the Common Controls; the bitmaps it keeps go with it.
struct ImageListTraits : NullHandleTraits<HIMAGELIST> {
  static bool Release(Handle images) { return ImageList_Destroy(images) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::UserObject;
};
using ImageList = UniqueHandle<ImageListTraits>;

// A menu that no window holds (a popup made for one TrackPopupMenu).
struct MenuTraits : NullHandleTraits<HMENU> {
  static bool Release(Handle menu) { return DestroyMenu(menu) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::UserObject;
};
using Menu = UniqueHandle<MenuTraits>;

// A child window that its owner takes down. When its parent went first, the child is gone
// already and there is nothing left to do.
struct ChildWindowTraits : NullHandleTraits<HWND> {
  static bool Release(Handle window) { return !IsWindow(window) || DestroyWindow(window) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::UserObject;
};
using ChildWindow = UniqueHandle<ChildWindowTraits>;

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
// mapper then picks one). The ANSI form, for the window whose texts are GBK.
Font PointFont(int points, const char* face);

// A font of `face` at the height of `like` (a LOGFONT the system gave, such as its message
// font), in `charset`; the wide form.
Font FaceFont(const LOGFONTW& like, const wchar_t* face, BYTE charset);

}  // namespace eq::win
