#include "parcel_dialog_win32.h"

#include <algorithm>

#include "entry/number_check.h"
#include "list/list_ids.h"
#include "list/rows.h"
#include "list_font_win32.h"
#include "query/query.h"
#include "text/codepage.h"
#include "text/utf16_win32.h"
#include "win/controls.h"

namespace eq::list {
namespace {

std::wstring Wide(std::string_view utf8) { return text::ToUtf16(utf8, CP_UTF8); }
std::string Utf8(std::wstring_view wide) { return text::FromUtf16(wide, CP_UTF8); }

}  // namespace

std::wstring RefusalWords(int refusal) {
  switch (static_cast<entry::Refusal>(refusal)) {
    case entry::Refusal::TooLong: return L"单号太长：快递单号不会超过 64 个字节。";
    case entry::Refusal::ControlCharacter: return L"单号含有控制字符。";
    case entry::Refusal::NotUtf8: return L"单号不是有效的文字。";
    case entry::Refusal::NotInGbk: return L"单号含有查询网站（GBK 编码）无法表示的字符。";
    case entry::Refusal::None: break;
  }
  return {};
}

std::wstring WriteRefusal(const WriteDone& done) {
  switch (done.outcome) {
    case WriteDone::Outcome::OnList: return L"这个快递已在列表中。";
    case WriteDone::Outcome::Gone: return L"这个快递已不在列表中。";
    case WriteDone::Outcome::Taken: return L"列表中已有" + Wide(CourierName(done.parcel.courier)) + L"的这个单号。";
    case WriteDone::Outcome::Failed: return Wide(CaretForm(done.why));
    case WriteDone::Outcome::Done:
    case WriteDone::Outcome::Waiting: break;
  }
  return {};
}

std::optional<WriteDone> ParcelDialog::Run(HINSTANCE instance, HWND owner) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(kParcelDialogId), owner, &win::BoundDialogProcedure<ParcelDialog>,
                  reinterpret_cast<LPARAM>(this));
  dialog_ = nullptr;
  // Cancelled while its change was being written, the change is the window's to answer: it
  // lands there, or its refusal comes in a message box.
  return landed_;
}

void ParcelDialog::Say(const std::wstring& words) { SetDlgItemTextW(dialog_, kDialogErrorId, words.c_str()); }

void ParcelDialog::Init() {
  const bool edit = editing_.has_value();
  if (font_) UseFontOnChildren(dialog_, font_);
  SetWindowTextW(dialog_, edit ? L"编辑快递" : L"添加快递");
  SetDlgItemTextW(dialog_, kDialogCourierLabelId, L"快递公司：");
  SetDlgItemTextW(dialog_, kDialogNumberLabelId, L"快递单号：");
  SetDlgItemTextW(dialog_, kDialogTitleLabelId, L"标题：");
  SetDlgItemTextW(dialog_, kDialogPasteId, L"粘贴");
  SetDlgItemTextW(dialog_, IDOK, L"确定");
  SetDlgItemTextW(dialog_, IDCANCEL, L"取消");
  const HWND couriers = GetDlgItem(dialog_, kDialogCourierId);
  for (const std::string_view name : query::CourierCatalogue) {
    SendMessageW(couriers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text::GbkToUtf8(name)).c_str()));
  }
  int row = 0;
  if (edit) {
    row = std::max(0, CourierRow(editing_->courier));
    SetDlgItemTextW(dialog_, kDialogNumberId, Wide(editing_->number).c_str());
    SetDlgItemTextW(dialog_, kDialogTitleId, Wide(editing_->title).c_str());
    SendDlgItemMessageW(dialog_, kDialogNumberId, EM_SETREADONLY, TRUE, 0);
    EnableWindow(GetDlgItem(dialog_, kDialogPasteId), FALSE);
  }
  SendMessageW(couriers, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendDlgItemMessageW(dialog_, kDialogNumberId, EM_LIMITTEXT, 256, 0);
}

void ParcelDialog::Ok() {
  const int row = static_cast<int>(SendDlgItemMessageW(dialog_, kDialogCourierId, CB_GETCURSEL, 0, 0));
  if (row < 0 || static_cast<std::size_t>(row) >= query::CourierCatalogue.size()) return Say(L"请选择快递公司。");
  const std::string courier = query::CourierCode(query::CourierCatalogue[static_cast<std::size_t>(row)]);
  const std::string title = Utf8(win::WideText(GetDlgItem(dialog_, kDialogTitleId)));
  WriteAsk ask;
  std::wstring what;
  if (editing_) {
    ask.kind = WriteAsk::Kind::Edit;
    ask.id = editing_->id;
    ask.edit.title = title;
    if (courier != editing_->courier) ask.edit.courier = courier;
    what = L"修改 " + Wide(CourierName(editing_->courier) + " " + CaretForm(editing_->number));
  } else {
    // The number is checked here, before anything is written, so a refusal is said at once.
    const entry::NumberCheck check = entry::CheckNumber(Utf8(win::WideText(GetDlgItem(dialog_, kDialogNumberId))));
    if (check.refusal != entry::Refusal::None) return Say(RefusalWords(static_cast<int>(check.refusal)));
    if (!check.number) return Say(L"请输入快递单号。");
    ask.kind = WriteAsk::Kind::Add;
    ask.courier = courier;
    ask.number = *check.number;
    ask.title = title;
    what = L"添加 " + Wide(CourierName(courier) + " " + CaretForm(*check.number));
  }
  const Asked asked = submit_(std::move(ask), std::move(what));
  if (asked.ticket == 0) return Say(asked.refusal);
  ticket_ = asked.ticket;
  Say(L"");
  EnableInputs(false);
}

bool ParcelDialog::Wrote(const WriteDone& done) {
  if (!dialog_ || done.ticket != ticket_ || ticket_ == 0) return false;
  if (done.outcome == WriteDone::Outcome::Waiting) {
    Say(kWaitingWords);
    return true;
  }
  ticket_ = 0;
  if (done.outcome == WriteDone::Outcome::Done) {
    landed_ = done;
    EndDialog(dialog_, IDOK);
    return true;
  }
  EnableInputs(true);
  Say(WriteRefusal(done));
  return true;
}

void ParcelDialog::EnableInputs(bool enable) {
  const bool edit = editing_.has_value();
  for (const int id : {static_cast<int>(kDialogCourierId), static_cast<int>(kDialogTitleId), IDOK}) {
    EnableWindow(GetDlgItem(dialog_, id), enable);
  }
  if (!edit) {
    EnableWindow(GetDlgItem(dialog_, kDialogNumberId), enable);
    EnableWindow(GetDlgItem(dialog_, kDialogPasteId), enable);
  }
  if (enable) {
    SendMessageW(dialog_, WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(GetDlgItem(dialog_, edit ? kDialogTitleId : kDialogNumberId)), TRUE);
  }
}

INT_PTR ParcelDialog::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      dialog_ = dialog;
      Init();
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (ticket_ == 0) Ok();
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case kDialogPasteId:
          SendDlgItemMessageW(dialog, kDialogNumberId, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
          SendDlgItemMessageW(dialog, kDialogNumberId, WM_PASTE, 0, 0);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace eq::list
