// A message box that never blocks: the text goes to stderr and to an observer (tests).
#include "platform/WinApi.h"

#include "PlatformText.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& observerLock()
{
    static std::mutex lock;
    return lock;
}

MessageBoxObserver& observerSlot()
{
    static MessageBoxObserver observer;
    return observer;
}

} // namespace

// Returns IDOK for every type, so a caller asking a question takes its OK path. Null text or
// caption is printed and passed on as an empty string.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::wstring body = text ? text : L"";
    const std::wstring title = caption ? caption : L"";
    std::fprintf(stderr, "[message box] %s: %s\n", ZynPlatform::toUtf8(title).c_str(),
                 ZynPlatform::toUtf8(body).c_str());
    // The observer is copied under the lock and called after the lock is released, so an observer
    // may itself call MessageBoxW or setMessageBoxObserver without deadlocking.
    MessageBoxObserver observer;
    {
        std::lock_guard<std::mutex> guard(observerLock());
        observer = observerSlot();
    }
    if (observer)
        observer(body, title, type);
    return IDOK;
}

void setMessageBoxObserver(MessageBoxObserver observer)
{
    std::lock_guard<std::mutex> guard(observerLock());
    observerSlot() = std::move(observer);
}
