#include "PluginLog.h"

#include "host/StringHelper.h"

#include <cstring>

namespace ZynOverlay {

std::string qualifiedFunctionName(const char* prettyFunction)
{
    // "void ns::Class::method(int)" -> "ns::Class::method". The name ends at the first
    // '(' outside angle brackets; it starts after the last blank before that point
    // (return types, "static", "virtual").
    const std::string text = prettyFunction ? prettyFunction : "";
    int depth = 0;
    size_t end = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    size_t begin = 0;
    depth = 0;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0)
            begin = i + 1;
    }
    return text.substr(begin, end - begin);
}

void writeVerifyLine(const char* prettyFunction, const char* file, int line, const wchar_t* message)
{
    const char* slash = file ? std::strrchr(file, '/') : nullptr;
    const char* fileName = slash ? slash + 1 : (file ? file : "");
    const std::string function = qualifiedFunctionName(prettyFunction);
    const std::string text = StringHelper::WtoUTF8(message ? message : L"");
    Logger::LogA(3, "[VERIFY]", "%s@%s:%d %s", function.c_str(), fileName, line, text.c_str());
}

} // namespace ZynOverlay
