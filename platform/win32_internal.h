// Shared state between the win32_*.cpp files of this layer; not for game code.
#pragma once
#include "platform/win32.h"
#include <string>

namespace win32 {
void SetError(DWORD code);
// Called from a signal handler: the first window is raised by the next PeekMessage.
void RequestRaiseFromSignal();
// Pid of the process that holds the named instance lock, 0 when none does (or it is us).
int LockHolderPid(const char* name);
// Closes kernel objects of this layer; false when the handle is not one.
bool CloseKernelObject(HANDLE h);
std::string LockFilePath(const char* name);
} // namespace win32
