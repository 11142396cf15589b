#include "list/list_program.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <thread>

#include "base/handles_win32.h"
#include "list/host_setting.h"
#include "list/list_ids.h"
#include "list/rows.h"
#include "list_window_win32.h"
#include "parcels/store.h"
#include "single_instance_win32.h"
#include "text/utf16_win32.h"
#include "win/ui_queue.h"

namespace eq::list {
namespace {

std::wstring Wide(std::string_view utf8) { return text::ToUtf16(utf8, CP_UTF8); }

}  // namespace

ProgramOptions ParseCommandLine(const wchar_t* commandLine, std::string compiledHost) {
  ProgramOptions options;
  options.compiledHost = std::move(compiledHost);
  int count = 0;
  const LocalMemory<wchar_t*> arguments(CommandLineToArgvW(commandLine, &count));
  if (!arguments) return options;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view argument = arguments.get()[i];
    if (argument == L"--db" && i + 1 < count) {
      options.storePath = text::FromUtf16(arguments.get()[++i], CP_UTF8);
    } else if (argument == L"--host" && i + 1 < count) {
      options.host = text::FromUtf16(arguments.get()[++i], CP_UTF8);
    } else if (argument == L"--hidden") {
      options.hidden = true;
    }
  }
  return options;
}

int RunListProgram(HINSTANCE instance, const ProgramOptions& options) {
  const std::string path = options.storePath.empty() ? parcels::DefaultStorePath() : options.storePath;
  const SingleInstance single(FullPath(Wide(path)));
  if (!single.first()) return single.HandOver();

  int status = 1;
  std::string refused;
  std::wstring heading = L"无法打开快递列表：\n";
  {
    // Before the opening thread and the window, which post into it, and after them.
    win::UiQueue queue;
    Opening opening(queue);
    std::jthread opener([&] { opening.Run(path); });
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    ListWindow window(instance, options, SettleHost(options.host, options.compiledHost), opening, queue);
    if (window.Create()) {
      window.Start();
      status = window.Run();
    }
    opener.join();
    refused = opening.Refusal();
    if (!window.gone().empty()) {
      refused = window.gone();
      heading = L"快递列表的文件已被删除或替换，不再写入：\n";
    }
  }  // the worker is stopped and joined here, before the store closes
  if (!refused.empty()) {
    // Nothing was written (or nothing more, for a list replaced); the window, if it was shown,
    // is gone.
    const std::wstring text = heading + Wide(path) + L"\n\n" + Wide(CaretForm(refused));
    MessageBoxW(nullptr, text.c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
    status = 2;
  }
  return status;
}

}  // namespace eq::list
