#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zentick::platform::windows {

// UTF-8 <-> UTF-16 for the W functions. Invalid input becomes U+FFFD, never an exception.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's one-line text for an error code, with the code: "Access is denied. (5)". Codes of a
// module's own message table (WinHTTP's 12xxx) name that module.
std::string error_text(DWORD code, const wchar_t* module = nullptr);

// The same for an HRESULT, shown in hex: "Class not registered (0x80040154)".
std::string hresult_text(HRESULT result);

}  // namespace zentick::platform::windows
