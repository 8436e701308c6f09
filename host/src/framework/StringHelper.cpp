// Wide <-> UTF-8 through Qt: invalid sequences become U+FFFD instead of failing.
#include "host/StringHelper.h"

#include <QString>

namespace StringHelper {

std::string WtoUTF8(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

std::wstring UTF8toW(const std::string& text)
{
    return QString::fromStdString(text).toStdWString();
}

} // namespace StringHelper
