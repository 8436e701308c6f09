// Per-thread last error, as the Windows API keeps it, plus the detail text behind it.
#include "platform/WinApi.h"

#include "PlatformText.h"

#include <cstdlib>
#include <cwchar>

namespace {
// thread_local gives each thread its own code, so a failure on one thread never overwrites another
// thread's.
thread_local DWORD lastError = ERROR_SUCCESS;
// detailCode records which code detailText belongs to. SetLastError changes only lastError, which
// lets lastErrorDetail notice that a later error replaced it.
thread_local DWORD detailCode = ERROR_SUCCESS;
thread_local std::string detailText;
} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

namespace ZynPlatform {

void setLastErrorWithDetail(DWORD code, const std::string& detail)
{
    lastError = code;
    detailCode = code;
    detailText = detail;
}

std::string lastErrorDetail(DWORD code)
{
    // A detail belongs to the failure that set it; a later, different error hides it.
    if (code != detailCode || code != lastError)
        return {};
    return detailText;
}

} // namespace ZynPlatform

namespace {

constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorMessageNotFound = 317;  // ERROR_MR_MID_NOT_FOUND: no text for the code

const wchar_t* systemText(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS: return L"The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return L"The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED: return L"Access is denied.";
    case ERROR_INVALID_HANDLE: return L"The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return L"Not enough memory is available for this operation.";
    case ERROR_INVALID_PARAMETER: return L"The parameter is incorrect.";
    case ERROR_MOD_NOT_FOUND: return L"The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return L"The specified procedure could not be found.";
    case ERROR_BAD_EXE_FORMAT: return L"The module is not a valid shared object for this system.";
    default: return nullptr;
    }
}

} // namespace

DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments)
{
    const DWORD savedError = lastError;
    // Only FORMAT_MESSAGE_FROM_SYSTEM with one of the listed codes has text. The source,
    // languageId and arguments are not read.
    const wchar_t* base = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? systemText(messageId) : nullptr;
    if (!base) {
        lastError = kErrorMessageNotFound;
        return 0;
    }
    std::wstring text = base;
    // A detail is appended in parentheses only while it still belongs to the current last error,
    // e.g. "The specified module could not be found. (detail)".
    const std::string detail = ZynPlatform::lastErrorDetail(messageId);
    if (!detail.empty())
        text += L" (" + ZynPlatform::fromUtf8(detail) + L")";
    // Inserts are never expanded: our texts carry none, and a detail is plain text.

    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (!buffer) {
            lastError = ERROR_INVALID_PARAMETER;
            return 0;
        }
        // The allocation counts the terminator, but the returned count does not.
        auto* copy = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
        if (!copy) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
        *reinterpret_cast<wchar_t**>(buffer) = copy;
    } else {
        // size is counted in wide characters and must include the terminator, so a 10-character
        // text needs size 11. Too small fails with 122; a null buffer fails with invalid
        // parameter.
        if (!buffer || size < text.size() + 1) {
            lastError = buffer ? kErrorInsufficientBuffer : ERROR_INVALID_PARAMETER;
            return 0;
        }
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    }
    // On success the caller's last error is restored, so formatting a message leaves GetLastError
    // unchanged. Each failure path leaves its own code instead.
    lastError = savedError;
    return static_cast<DWORD>(text.size());
}

void* LocalFree(void* memory)
{
    // Releases the malloc'd buffer from FormatMessageW. The null return is the success value
    // callers compare against.
    std::free(memory);
    return nullptr;
}
