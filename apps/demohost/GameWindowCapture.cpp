// XGetImage of the game window into a QImage.
#include "GameWindowCapture.h"

#include "XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace DemoHost {

namespace {

// Counts the zero bits below the mask's lowest set bit, so 0x00ff00 gives 8; a zero mask gives 0.
int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts the mask's set bits, so 0xff0000 gives 8.
int maskBits(unsigned long mask)
{
    int bits = 0;
    for (; mask != 0; mask >>= 1)
        bits += static_cast<int>(mask & 1);
    return bits;
}

// Scales one colour field to 8 bits. A field of 8 bits or more keeps its top 8 (10-bit 1023 >> 2 =
// 255). A narrower field is stretched: a 5-bit 31 gives 31 * 255 / 31 = 255, and 16 gives 131. A
// mask with no bits gives 0.
uint8_t channel(unsigned long pixel, unsigned long mask)
{
    const int bits = maskBits(mask);
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> maskShift(mask);
    return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

} // namespace

GameWindowCapture::GameWindowCapture() : display(XOpenDisplay(nullptr)) {}

GameWindowCapture::~GameWindowCapture()
{
    if (display)
        XCloseDisplay(display);
}

QSize GameWindowCapture::screenSize() const
{
    if (!display)
        return {};
    return QSize(DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
}

QSize GameWindowCapture::windowSize(unsigned long window)
{
    if (!display || window == 0)
        return {};
    XWindowAttributes attributes{};
    // A window gone meanwhile raises an X error; the trap turns it into an empty size.
    XErrorTrap trap(display);
    const Status ok = XGetWindowAttributes(display, window, &attributes);
    if (trap.failed() || !ok)
        return {};
    return QSize(attributes.width, attributes.height);
}

QImage GameWindowCapture::grab(unsigned long window)
{
    const QSize size = windowSize(window);
    if (size.isEmpty())
        return {};
    XImage* image = nullptr;
    {
        XErrorTrap trap(display);
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width()),
                          static_cast<unsigned>(size.height()), AllPlanes, ZPixmap);
        // An image returned from a request that raised an error is dropped, not converted.
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image)
        return {};
    QImage result(size, QImage::Format_RGB32);
    // When the server's layout is already Format_RGB32's little-endian 0xRRGGBB in 32 bits, rows
    // are copied whole. Each row starts bytes_per_line into the data, which may be more than width
    // * 4.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xff0000 && image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(result.scanLine(y));
        if (direct) {
            std::memcpy(row, image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line),
                        static_cast<size_t>(size.width()) * 4);
            // Sets the top byte so every pixel is opaque, whatever the server left there.
            for (int x = 0; x < size.width(); ++x)
                row[x] |= 0xff000000u;
            continue;
        }
        // Any other visual is read pixel by pixel and its fields are scaled through the masks.
        for (int x = 0; x < size.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[x] = qRgb(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                          channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return result;
}

} // namespace DemoHost
