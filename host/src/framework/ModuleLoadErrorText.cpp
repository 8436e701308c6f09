// Builds the module-load error text into a bounded buffer and shows it.
#include "ModuleLoadErrorText.h"

#include "platform/WinApi.h"

#include <cwchar>

namespace ZynHost {

namespace {

const wchar_t* const kWithSystemText =
    L"Ostrel could not load %ls.\nError: %ls\nPlease try again later or reinstall the product";
const wchar_t* const kWithErrorCode =
    L"Ostrel could not load %ls (Error code: %lu).\nPlease try again later or reinstall the product";
const wchar_t* const kEllipsis = L"...";

// Cuts `text` to at most `limit` characters, marking the cut.
std::wstring cut(const std::wstring& text, size_t limit)
{
    // For example, a 15-character text with limit 10 becomes its first 7 characters followed by
    // "...".
    if (text.size() <= limit)
        return text;
    const size_t ellipsis = std::wcslen(kEllipsis);
    // A limit too small for the ellipsis gives a plain cut with no mark.
    if (limit <= ellipsis)
        return text.substr(0, limit);
    return text.substr(0, limit - ellipsis) + kEllipsis;
}

size_t formatLength(const wchar_t* format)
{
    // Characters the format contributes besides its two arguments (each "%ls"/"%lu" is 3).
    return std::wcslen(format) - 6;
}

} // namespace

std::wstring moduleLoadErrorText(const std::wstring& moduleName, DWORD errorCode, const std::wstring& systemText)
{
    wchar_t buffer[kModuleLoadErrorTextCapacity];
    // One slot is kept for the terminator.
    const size_t room = kModuleLoadErrorTextCapacity - 1;
    int written;
    if (!systemText.empty()) {
        // Keep both parts visible: the system text gets at most half of what is left.
        const size_t free = room - formatLength(kWithSystemText);
        // For example, with 200 characters free, the system text gets at most 100 characters. The
        // module name gets 200 minus the system text's actual length, so a short system text
        // leaves more room for the name.
        const std::wstring system = cut(systemText, free / 2);
        const std::wstring module = cut(moduleName, free - system.size());
        written = std::swprintf(buffer, kModuleLoadErrorTextCapacity, kWithSystemText, module.c_str(), system.c_str());
    } else {
        wchar_t code[16];
        // The code is rendered first so that its own digit count can be taken out of the room left
        // for the module name.
        std::swprintf(code, 16, L"%lu", static_cast<unsigned long>(errorCode));
        const size_t free = room - formatLength(kWithErrorCode) - std::wcslen(code);
        const std::wstring module = cut(moduleName, free);
        written = std::swprintf(buffer, kModuleLoadErrorTextCapacity, kWithErrorCode, module.c_str(),
                                static_cast<unsigned long>(errorCode));
    }
    if (written < 0)
        buffer[kModuleLoadErrorTextCapacity - 1] = L'\0';
    return buffer;
}

void showModuleLoadError(const std::wstring& moduleName, DWORD errorCode)
{
    wchar_t* systemBuffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer passed in, hence the cast of &systemBuffer. That buffer must be released with
    // LocalFree.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, errorCode, 0, reinterpret_cast<LPWSTR>(&systemBuffer), 0, nullptr);
    std::wstring systemText;
    // If the system has no text for the code, systemText stays empty and the variant with the
    // error code is used.
    if (length > 0 && systemBuffer)
        systemText.assign(systemBuffer, length);
    if (systemBuffer)
        LocalFree(systemBuffer);
    const std::wstring text = moduleLoadErrorText(moduleName, errorCode, systemText);
    // The box has no owner window and blocks until it is dismissed.
    MessageBoxW(nullptr, text.c_str(), L"ERROR", MB_OK);
}

} // namespace ZynHost
