// Modules as shared objects: "x.dll" maps to "libx.so", always opened by absolute path
// so the dynamic loader's global search path never decides which file runs.
#include "platform/WinApi.h"

#include "PlatformText.h"

#include <cerrno>
#include <climits>
#include <cwctype>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lowercases both sides with towlower and compares the last suffix.size() characters of text, so
// "Core.DLL" ends with ".dll"; a suffix longer than the text never matches.
bool endsWithNoCase(const std::wstring& text, const std::wstring& suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::towlower(text[text.size() - suffix.size() + i]) != std::towlower(suffix[i]))
            return false;
    }
    return true;
}

// Windows names become shared-object names: "core.dll" loses its four-character ".dll" and becomes
// "libcore.so", "libx.so" and "libx.so.1" pass through unchanged, "core" becomes "libcore.so", and
// a name with some other extension such as "core.bin" is kept as it is.
std::wstring mapFileName(const std::wstring& file)
{
    if (endsWithNoCase(file, L".dll"))
        return L"lib" + file.substr(0, file.size() - 4) + L".so";
    if (endsWithNoCase(file, L".so") || file.find(L".so.") != std::wstring::npos)
        return file;
    // Like Windows, a name without an extension means a module of that name.
    if (file.find(L'.') == std::wstring::npos)
        return L"lib" + file + L".so";
    return file;
}

// A failed stat means the file itself is missing or unreachable; a file that exists and is
// readable was rejected by the loader, so the dlerror text decides between a bad format, a missing
// symbol and a missing dependency.
DWORD errorForLoadFailure(const std::string& path, const std::string& detail)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND;
    // The file exists but this process may not read it.
    if (access(path.c_str(), R_OK) != 0)
        return ERROR_ACCESS_DENIED;
    // These are substrings of the dynamic loader's messages, so a change in its wording sends the
    // failure to the final ERROR_MOD_NOT_FOUND.
    if (detail.find("invalid ELF header") != std::string::npos || detail.find("wrong ELF class") != std::string::npos ||
        detail.find("file too short") != std::string::npos || detail.find("not an ELF") != std::string::npos)
        return ERROR_BAD_EXE_FORMAT;
    if (detail.find("undefined symbol") != std::string::npos)
        return ERROR_PROC_NOT_FOUND;
    // A dependency that cannot be found reads as a missing module, as on Windows.
    return ERROR_MOD_NOT_FOUND;
}

} // namespace

// Takes the folder of the running executable from the /proc/self/exe link: "/opt/app/bin/run"
// gives "/opt/app/bin", and "/run" gives "/". If the link cannot be read or holds no slash, it
// falls back to ".".
std::wstring applicationFolder()
{
    char path[PATH_MAX];
    // readlink does not add a terminator, so the returned length bounds the copy below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return L".";
    std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return L".";
    return ZynPlatform::fromUtf8(slash == 0 ? std::string("/") : exe.substr(0, slash));
}

// Turns a Windows-style module name into an absolute path. "plugins\core.dll" becomes
// "plugins/core.dll", then "<application folder>/plugins/libcore.so". A name whose only slash is
// the first character, such as "/x.dll", becomes "/libx.so".
std::wstring platformModulePath(const std::wstring& moduleName)
{
    std::wstring name = moduleName;
    for (wchar_t& c : name) {
        if (c == L'\\')
            c = L'/';
    }
    const size_t slash = name.rfind(L'/');
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : name.substr(0, slash);
    const std::wstring file = mapFileName(slash == std::wstring::npos ? name : name.substr(slash + 1));
    // Bare names and relative folders are taken from the application folder, never from
    // the current directory or the loader's search path.
    if (slash == 0)
        return L"/" + file;
    // A bare file name such as "core.dll" resolves to "<application folder>/libcore.so".
    if (folder.empty())
        return applicationFolder() + L"/" + file;
    if (folder[0] != L'/')
        folder = applicationFolder() + L"/" + folder;
    return folder + L"/" + file;
}

HMODULE LoadLibraryW(LPCWSTR moduleName)
{
    return LoadLibraryExW(moduleName, nullptr, 0);
}

HMODULE LoadLibraryExW(LPCWSTR moduleName, HANDLE reserved, DWORD flags)
{
    // A null or empty name is rejected before any path is built.
    if (!moduleName || !*moduleName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = ZynPlatform::toUtf8(platformModulePath(moduleName));
    // Clears any stale loader message so that the text read after a failure belongs to this
    // dlopen.
    dlerror();
    // RTLD_NOW resolves every symbol during the load, so an unresolved symbol fails here and is
    // reported as ERROR_PROC_NOT_FOUND instead of failing at a later call. RTLD_LOCAL keeps the
    // module's symbols out of the global namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* text = dlerror();
        // When the loader gives no text, the path serves as the detail.
        const std::string detail = text ? text : path;
        ZynPlatform::setLastErrorWithDetail(errorForLoadFailure(path, detail), detail);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return module;
}

// A null module reports an invalid handle, and a null name reports an invalid parameter. The
// module must be a handle returned by LoadLibraryExW, because it goes straight to dlsym.
FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    if (!module || !procName) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, procName);
    if (!symbol) {
        const char* text = dlerror();
        ZynPlatform::setLastErrorWithDetail(ERROR_PROC_NOT_FOUND, text ? text : procName);
        return nullptr;
    }
    return symbol;
}

BOOL FreeLibrary(HMODULE module)
{
    // A null handle and a failed dlclose both report ERROR_INVALID_HANDLE.
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
