// 开机启动: the value ExpressList of HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which
// starts the program in the tray at log-on. The registry is the one place it is read from.
#pragma once

namespace eq::list {

bool AutostartOn();
// Writes the value naming this exe with --hidden, or takes it off.
void SetAutostart(bool on);

}  // namespace eq::list
