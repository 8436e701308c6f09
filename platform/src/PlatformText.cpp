// UTF-8 <-> UTF-32 conversion without locale state: invalid input becomes U+FFFD.
#include "PlatformText.h"

namespace ZynPlatform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Code points above 0x10FFFF and surrogates are written as U+FFFD; other code points take 1 to 4
// bytes by range. For example, U+00E9 gives 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::string toUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    // Each wide unit is taken as one code point, so a lone surrogate unit in the input comes out
    // as U+FFFD.
    for (wchar_t w : text)
        appendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(w)));
    return out;
}

// The lead byte gives the number of continuation bytes, and each continuation byte must have the
// form 10xxxxxx. Overlong forms, values above 0x10FFFF and surrogates decode to U+FFFD.
std::wstring fromUtf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // For example, 0xC3 0xA9 gives (0x03<<6)|0x29 = 0xE9, which is at least the minimum of
            // 0x80, so it is accepted.
            extra = 1; c = lead & 0x1F; minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2; c = lead & 0x0F; minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3; c = lead & 0x07; minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead byte from 0xF8 up, gives one U+FFFD per byte.
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<wchar_t>(kReplacement);
            // A complete but invalid sequence, such as the overlong C0 80, is consumed whole as
            // one U+FFFD. A truncated one consumes only its lead byte, so E2 41 decodes to U+FFFD
            // followed by 'A'.
            i = valid ? j : i + 1;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i = j;
    }
    return out;
}

} // namespace ZynPlatform
