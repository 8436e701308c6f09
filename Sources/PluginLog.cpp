// Writes the plugin's verify lines through the host logger.
#include "PluginLog.h"

#include "host/StringHelper.h"

#include <cctype>
#include <cstring>

namespace ZynOverlay {

namespace {

bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '>' || c == ']';
}

} // namespace

std::string qualifiedFunctionName(const char* prettyFunction)
{
    // "void ns::Class::method(int) const" -> "ns::Class::method"; inside a lambda
    // "ns::Class::method()::<lambda()>" -> "ns::Class::method::<lambda()>". Parameter
    // lists are dropped, everything in angle brackets is kept, and the return type (text
    // before the last blank outside brackets) goes.
    std::string text = prettyFunction ? prettyFunction : "";
    const size_t with = text.find(" [with ");
    if (with != std::string::npos)
        text.resize(with);

    std::string name;
    int angles = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            ++angles;
        } else if (c == '>' && angles > 0) {
            --angles;
        } else if (c == '(' && angles == 0) {
            // A parameter list follows a name; "(anonymous namespace)" follows "::" or nothing.
            const bool parameters = !name.empty() && isNameCharacter(name.back());
            size_t depth = 0;
            size_t close = i;
            for (; close < text.size(); ++close) {
                if (text[close] == '(')
                    ++depth;
                else if (text[close] == ')' && --depth == 0)
                    break;
            }
            if (!parameters) {
                name.append(text, i, close + 1 - i);
                i = close + 1;
                continue;
            }
            // After the parameters (and qualifiers such as " const"), only a nested scope
            // ("::<lambda()>") continues the name.
            size_t next = close + 1;
            for (const char* qualifier : {" const", " volatile", " &&", " &"}) {
                const size_t length = std::strlen(qualifier);
                if (text.compare(next, length, qualifier) == 0)
                    next += length;
            }
            if (text.compare(next, 2, "::") != 0)
                break;
            i = next;
            continue;
        } else if (c == ' ' && angles == 0) {
            name.clear();  // what came before was the return type or a specifier
            ++i;
            continue;
        }
        name += c;
        ++i;
    }
    return name;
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
