// Off-screen rendering of an overlay window into a triple buffer for the SDK.
#include "OverlayRenderObject.h"

#include "PluginLog.h"
#include "UiThread.h"

#include <QColor>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace ZynOverlay {

OverlayRenderObject::OverlayRenderObject(QWidget* sourceWidget, QObject* parent)
    : QObject(parent), sourceWidget(sourceWidget)
{
    if (!sourceWidget)
        return;
    // Direct: the widget may be destroyed on the UI thread while a render is queued.
    connect(sourceWidget, SIGNAL(destroyed()), this, SLOT(onSourceWidgetDestroyed()), Qt::DirectConnection);
    for (QImage& image : images)
        image = QImage(sourceWidget->size(), QImage::Format_ARGB32);
}

OverlayRenderObject::~OverlayRenderObject()
{
    // Before anything is released: the SDK may be inside OnTick or OnUpdate right now.
    emit destroying(this);
    sourceWidget = nullptr;
    ZYN_LOG_EVENT(1, L"render_obj_destroyed");
}

int OverlayRenderObject::OnTick(uint32_t linesize, uint32_t lines)
{
    prepareData(linesize, lines);
    return 0;
}

void OverlayRenderObject::prepareData(uint32_t linesize, uint32_t lines)
{
    ZYN_UI_THREAD_GUARD(prepareData, ZYN_ARG(uint32_t, linesize), ZYN_ARG(uint32_t, lines));
    if (!sourceWidget)
        return;
    const int next = static_cast<int>((static_cast<unsigned>(writeIndex.load(std::memory_order_relaxed)) + 1u) % 3u);
    // The SDK may be copying that image right now.
    if (next == readIndex.load(std::memory_order_seq_cst))
        return;
    QImage& image = images[next];
    image.fill(QColor(0, 0, 0, 20));
    sourceWidget->render(&image, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    writeIndex.store(next, std::memory_order_seq_cst);
}

int OverlayRenderObject::OnUpdate(void* data, uint32_t linesize, uint32_t lines)
{
    int index = writeIndex.load(std::memory_order_acquire);
    if (index < 0)
        return nsOverlaySDK::kUpdateNoFrame;
    // Reading writeIndex and claiming the image are two steps. A painter that checked
    // readIndex before the claim may already be drawing into the claimed image: with the
    // old readIndex naming no image (before the first copy) nothing stopped it from coming
    // round to it. It can only be doing so while writeIndex names the image before it;
    // then take the newer one instead.
    for (;;) {
        if (beforeClaim)
            beforeClaim();
        readIndex.store(index, std::memory_order_seq_cst);
        const int newest = writeIndex.load(std::memory_order_seq_cst);
        if (newest != (index + 2) % 3)
            break;
        index = newest;
    }

    const QImage& image = images[index];
    const uint32_t rowLength = static_cast<uint32_t>(image.width()) * 4u;
    const uint32_t copyLength = std::min(rowLength, linesize);
    // Never read past the image: rows beyond its height are left alone.
    const uint32_t rows = std::min(lines, static_cast<uint32_t>(std::max(image.height(), 0)));
    // constBits(): bits() would detach (allocate) if the image were shared.
    const uchar* source = image.constBits();
    const size_t sourceStride = static_cast<size_t>(image.bytesPerLine());
    auto* target = static_cast<uchar*>(data);
    // Rows that follow each other on both sides: one block, without a call per row.
    if (copyLength == sourceStride && copyLength == linesize) {
        std::memcpy(target, source, static_cast<size_t>(rows) * copyLength);
        return nsOverlaySDK::kUpdateOk;
    }
    for (uint32_t row = 0; row < rows; ++row) {
        std::memcpy(target, source, copyLength);
        source += sourceStride;
        target += linesize;
    }
    return nsOverlaySDK::kUpdateOk;
}

void OverlayRenderObject::onSourceWidgetDestroyed()
{
    sourceWidget = nullptr;
}

} // namespace ZynOverlay
