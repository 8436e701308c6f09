// The parser behind LogW/LogA. Conversions it does not know end the formatting: the rest
// of the format is copied as text so later arguments are never read with a wrong type.
#include "LogFormatter.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <sys/types.h>

namespace ZynHost {

namespace {

// readNumber stops growing a value at this bound, so a digit run such as "99999999999" cannot
// overflow an int, and widths and precisions taken from '*' arguments are clamped to the same
// bound.
constexpr int kMaxField = 4096;  // width and precision beyond this are clamped

// Chooses only which type va_arg reads. Wide stands for the MSVC 'w' prefix, and the MSVC "I",
// "I32" and "I64" prefixes map onto Size, None and LongLong.
enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble, Wide };

// Converts through QString, so the result is UTF-8 whatever the C locale is.
std::string utf8Of(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

// Treats c as a single wchar_t element and appends its UTF-8 encoding.
void appendCodePoint(std::string& out, uint32_t c)
{
    out += utf8Of(std::wstring(1, static_cast<wchar_t>(c)));
}

template <class CharT>
void appendLiteral(std::string& out, CharT c)
{
    // Narrow format bytes are copied unchanged, so a narrow format is taken to be UTF-8 already.
    // Wide characters below 0x80 need no encoding.
    if (sizeof(CharT) == 1)
        out += static_cast<char>(c);
    else if (static_cast<uint32_t>(c) < 0x80)
        out += static_cast<char>(c);
    else
        appendCodePoint(out, static_cast<uint32_t>(c));
}

// Copies the rest of the format, from the '%' that stopped parsing, as plain text without reading
// any argument.
template <class CharT>
void appendRest(std::string& out, const CharT* from)
{
    for (; *from; ++from)
        appendLiteral(out, *from);
}

// Number of characters (not bytes) in UTF-8 text, for width padding.
size_t characterCount(const std::string& text)
{
    size_t count = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx). For example, "é" is C3 A9 and
    // counts as 1.
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

void appendPadded(std::string& out, const std::string& text, int width, bool leftAlign)
{
    const size_t length = characterCount(text);
    // A width of -1 (none given) or one no larger than the text gives no padding.
    const size_t pad = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    if (!leftAlign)
        out.append(pad, ' ');
    out += text;
    if (leftAlign)
        out.append(pad, ' ');
}

std::string narrowStringField(const char* text, int precision)
{
    if (!text)
        return "(null)";
    // strnlen stops at precision bytes, so no byte is read past the precision even in a string
    // without a terminator.
    std::string value = precision >= 0 ? std::string(text, strnlen(text, static_cast<size_t>(precision))) : text;
    // Never leave half a UTF-8 sequence at the cut.
    if (precision >= 0 && value.size() == static_cast<size_t>(precision)) {
        size_t end = value.size();
        size_t start = end;
        // Walks back over trailing continuation bytes to the last lead byte. For example,
        // precision 2 on "aé" (61 C3 A9) keeps 61 C3: C3 needs 2 bytes but only 1 is present, so
        // the value is cut to "a".
        while (start > 0 && (static_cast<unsigned char>(value[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(value[start - 1]);
            // Bytes below 0xC0 (ASCII or a stray continuation byte) need 1, so nothing is removed
            // for them.
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (end - (start - 1) < need)
                value.resize(start - 1);
        }
    }
    return value;
}

std::string wideStringField(const wchar_t* text, int precision)
{
    if (!text)
        return "(null)";
    // Here the precision counts wchar_t elements, not UTF-8 bytes.
    const size_t length = precision >= 0 ? wcsnlen(text, static_cast<size_t>(precision)) : std::wcslen(text);
    return utf8Of(std::wstring(text, length));
}

// Uses snprintf with the spec rebuilt by format(). It first tries a 128-byte stack buffer and
// falls back to an exact-size heap buffer when the result is longer. A negative return (an
// encoding error) yields empty text.
template <class... Args>
std::string printfNumber(const std::string& spec, Args... args)
{
    char small[128];
    const int needed = std::snprintf(small, sizeof small, spec.c_str(), args...);
    if (needed < 0)
        return {};
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    std::string big(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(&big[0], big.size(), spec.c_str(), args...);
    big.resize(static_cast<size_t>(needed));
    return big;
}

template <class CharT>
bool isFlag(CharT c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

template <class CharT>
int readNumber(const CharT*& p)
{
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kMaxField)
            value = kMaxField;
        ++p;
    }
    return static_cast<int>(value);
}

template <class CharT>
Length readLength(const CharT*& p)
{
    switch (*p) {
    case 'h':
        ++p;
        if (*p == 'h') {
            ++p;
            return Length::Char;
        }
        return Length::Short;
    case 'l':
        ++p;
        if (*p == 'l') {
            ++p;
            return Length::LongLong;
        }
        return Length::Long;
    case 'j': ++p; return Length::IntMax;
    case 'z': ++p; return Length::Size;
    case 't': ++p; return Length::PtrDiff;
    case 'L': ++p; return Length::LongDouble;
    case 'w': ++p; return Length::Wide;
    case 'I':
        // p[2] is read only when p[1] matched, so a format ending in "%I" is not read past its
        // terminator.
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            return Length::LongLong;
        }
        if (p[1] == '3' && p[2] == '2') {
            p += 3;
            return Length::None;
        }
        ++p;
        return Length::Size;
    default: return Length::None;
    }
}

template <class CharT>
std::string format(const CharT* format, va_list args)
{
    // Decides which of %c/%C and %s/%S take wide arguments.
    constexpr bool wideFormat = sizeof(CharT) != 1;
    std::string out;
    if (!format)
        return out;
    const CharT* p = format;
    while (*p) {
        if (*p != '%') {
            appendLiteral(out, *p++);
            continue;
        }
        // start keeps the '%', so an unparsable conversion can be copied out whole.
        const CharT* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string flags;
        while (isFlag(*p))
            flags += static_cast<char>(*p++);
        int width = -1;
        if (*p == '*') {
            ++p;
            // As in C, the '*' width is read before the converted value. A negative width means
            // left alignment, so -5 becomes flag '-' and width 5. INT32_MIN cannot be negated, so
            // it goes straight to the clamp.
            width = va_arg(args, int);
            if (width < 0) {
                flags += '-';
                width = width == INT32_MIN ? kMaxField : -width;
            }
            if (width > kMaxField)
                width = kMaxField;
        } else if (*p >= '0' && *p <= '9') {
            width = readNumber(p);
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                precision = va_arg(args, int);
                if (precision > kMaxField)
                    precision = kMaxField;
                // A negative '*' precision counts as no precision, as in C.
                if (precision < 0)
                    precision = -1;
            } else {
                // "%.f" has no digits after the dot, so readNumber returns 0: a bare dot means
                // precision zero.
                precision = readNumber(p);
            }
        }
        const Length length = readLength(p);
        const CharT conversion = *p;
        // The format ended inside a conversion. The fragment is copied and no argument is
        // consumed.
        if (!conversion) {
            appendRest(out, start);
            break;
        }
        ++p;

        // Only the flags, width and precision are carried over. The length modifier is replaced
        // per conversion by one snprintf understands here (ll or L).
        std::string spec = "%" + flags;
        if (width >= 0)
            spec += std::to_string(width);
        if (precision >= 0)
            spec += "." + std::to_string(precision);
        const bool leftAlign = flags.find('-') != std::string::npos;

        switch (conversion) {
        case 'd':
        case 'i': {
            long long value;
            // Every signed value is widened to long long so one "lld" spec serves all of them.
            // Short and char arrive promoted to int and are narrowed back, so "%hhd" with 300
            // prints 44.
            switch (length) {
            case Length::Long: value = va_arg(args, long); break;
            case Length::LongLong: value = va_arg(args, long long); break;
            case Length::IntMax: value = static_cast<long long>(va_arg(args, intmax_t)); break;
            case Length::Size: value = va_arg(args, ssize_t); break;
            case Length::PtrDiff: value = va_arg(args, ptrdiff_t); break;
            case Length::Short: value = static_cast<short>(va_arg(args, int)); break;
            case Length::Char: value = static_cast<signed char>(va_arg(args, int)); break;
            default: value = va_arg(args, int); break;
            }
            out += printfNumber(spec + "lld", value);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long value;
            switch (length) {
            case Length::Long: value = va_arg(args, unsigned long); break;
            case Length::LongLong: value = va_arg(args, unsigned long long); break;
            case Length::IntMax: value = static_cast<unsigned long long>(va_arg(args, uintmax_t)); break;
            case Length::Size: value = va_arg(args, size_t); break;
            case Length::PtrDiff: value = static_cast<unsigned long long>(va_arg(args, ptrdiff_t)); break;
            case Length::Short: value = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
            case Length::Char: value = static_cast<unsigned char>(va_arg(args, unsigned int)); break;
            default: value = va_arg(args, unsigned int); break;
            }
            // The conversion letter is kept, so u, o, x and X all format the widened value with
            // "ll".
            out += printfNumber(spec + "ll" + static_cast<char>(conversion), value);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // Only L changes the argument type: a float argument arrives promoted to double.
            if (length == Length::LongDouble)
                out += printfNumber(spec + "L" + static_cast<char>(conversion), va_arg(args, long double));
            else
                out += printfNumber(spec + static_cast<char>(conversion), va_arg(args, double));
            break;
        case 'p':
            out += printfNumber(spec + "p", va_arg(args, void*));
            break;
        case 'c':
        case 'C': {
            // In a wide format "%c" is a wide character and "%C"/"%hc" a narrow one;
            // in a narrow format the other way round.
            const bool wideArgument = wideFormat ? (conversion == 'c' && length != Length::Short)
                                                 : (conversion == 'C' || length == Length::Long || length == Length::Wide);
            std::string text;
            if (wideArgument)
                appendCodePoint(text, static_cast<uint32_t>(va_arg(args, wint_t)));
            else
                text = std::string(1, static_cast<char>(va_arg(args, int)));
            // Padding is done here rather than by snprintf because the text is UTF-8: the width
            // counts characters, not bytes.
            appendPadded(out, text, width, leftAlign);
            break;
        }
        case 's':
        case 'S': {
            const bool wideArgument = wideFormat ? (conversion == 's' && length != Length::Short)
                                                 : (conversion == 'S' || length == Length::Long || length == Length::Wide);
            // The precision is applied inside the field helpers and the width in appendPadded.
            // Flags other than '-' have no effect on strings.
            const std::string text = wideArgument ? wideStringField(va_arg(args, const wchar_t*), precision)
                                                  : narrowStringField(va_arg(args, const char*), precision);
            appendPadded(out, text, width, leftAlign);
            break;
        }
        case 'n':
            (void)va_arg(args, void*);  // never written: a log line must not store into memory
            break;
        // An unknown conversion ends formatting. Its argument type is unknown, so no further
        // argument is read.
        default:
            appendRest(out, start);
            return out;
        }
    }
    return out;
}

} // namespace

// Both entry points instantiate the same parser and differ only in the character type of the
// format.
std::string formatWide(const wchar_t* fmt, va_list args)
{
    return format(fmt, args);
}

std::string formatNarrow(const char* fmt, va_list args)
{
    return format(fmt, args);
}

} // namespace ZynHost
