// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 to and from the UTF-16 of the wide Windows calls, and what the Windows files
// of the platform share between them.
#pragma once

#include <string>

namespace platform::os {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide, int length = -1);
// The system's message for an error code of GetLastError, as UTF-8.
std::string SystemMessage(unsigned long code);
// The CPU time of a child process, counted once it has ended.
void AddChildCpuSeconds(double seconds);

}  // namespace platform::os
