// The add and edit dialog (添加快递, 编辑快递): the courier, the number with 粘贴, a title. Its
// change is written while it stays open, so that a refusal is said in it, with the input still
// there to try again; the window passes the writer's answers on with Wrote.
#pragma once

#include "win/dialog.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "list/desk_writer.h"
#include "parcels/parcels.h"

namespace eq::list {

class ParcelDialog {
 public:
  // Asks the writer for a change; its ticket, or why it could not be asked. `what` names the
  // change in words ("添加 圆通 123") for a refusal that comes after the dialog has gone.
  struct Asked {
    std::uint64_t ticket = 0;
    std::wstring refusal;
  };
  using Submit = std::function<Asked(WriteAsk ask, std::wstring what)>;

  ParcelDialog(std::optional<parcels::Parcel> editing, HFONT font, Submit submit)
      : editing_(std::move(editing)), font_(font), submit_(std::move(submit)) {}

  // Modal. The change that landed while it was open, if one did.
  std::optional<WriteDone> Run(HINSTANCE instance, HWND owner);
  // A writer's answer; true when it was this dialog's.
  bool Wrote(const WriteDone& done);

 private:
  friend INT_PTR CALLBACK win::BoundDialogProcedure<ParcelDialog>(HWND, UINT, WPARAM, LPARAM);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Init();
  void Ok();
  void EnableInputs(bool enable);
  void Say(const std::wstring& words);

  std::optional<parcels::Parcel> editing_;
  HFONT font_;
  Submit submit_;
  HWND dialog_ = nullptr;
  std::uint64_t ticket_ = 0;  // the change being written; 0: none
  std::optional<WriteDone> landed_;
};

// The words of a refused number, and of a change the store did not take.
std::wstring RefusalWords(int refusal);
std::wstring WriteRefusal(const WriteDone& done);
inline constexpr const wchar_t* kWaitingWords = L"快递列表正被另一个程序写入，等它写完后保存…";

}  // namespace eq::list
