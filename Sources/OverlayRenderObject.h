// Renders an off-screen overlay window into frames for the SDK's widget source: the
// SDK's thread asks for a frame (OnTick) and copies the newest one (OnUpdate), while
// painting happens on the UI thread into a lock-free triple buffer.
#pragma once

#include "ovlsdk/OverlaySdk.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

namespace ZynOverlay {

class OverlayRenderObject : public QObject, public nsOverlaySDK::CustomSourceInterface {
    Q_OBJECT

public:
    OverlayRenderObject(QWidget* sourceWidget, QObject* parent);
    ~OverlayRenderObject() override;

    // Index of the newest completed image (-1 before the first frame) and of the image
    // the SDK copied last (-1 before the first copy).
    int lastWrittenIndex() const { return writeIndex.load(std::memory_order_acquire); }
    int lastReadIndex() const { return readIndex.load(std::memory_order_acquire); }
    // One of the three frame images (0..2); read it on the UI thread only.
    const QImage& frameImage(int index) const { return images[index]; }

    // Test seam: runs on the copying thread after it has read writeIndex and before it
    // claims that image, where a preempted copier would stall. Set it before the SDK's
    // thread first calls OnUpdate.
    void setBeforeClaimForTest(std::function<void()> hook) { beforeClaim = std::move(hook); }

signals:
    // Emitted first thing in the destructor, while the object is still whole, so that
    // whoever handed it to the SDK can take it back before its memory goes.
    void destroying(ZynOverlay::OverlayRenderObject* renderObject);

public slots:
    // SDK thread: posts a render request to the UI thread and returns at once.
    int OnTick(uint32_t linesize, uint32_t lines) override;
    // SDK thread: copies the newest completed image, row by row, into `data`.
    int OnUpdate(void* data, uint32_t linesize, uint32_t lines) override;

private slots:
    void prepareData(uint32_t linesize, uint32_t lines);
    void onSourceWidgetDestroyed();

private:
    QWidget* sourceWidget;
    // The only state shared with the SDK's thread. The painter publishes with release,
    // the copier reads with acquire, so a copy always sees a finished image. The claim
    // (copier: store readIndex, then read writeIndex) and the check (painter: publish
    // writeIndex, then read readIndex) are sequentially consistent, so at least one side
    // sees the other's store.
    std::atomic<int> writeIndex{-1};
    std::atomic<int> readIndex{-1};
    QImage images[3];
    std::function<void()> beforeClaim;
};

} // namespace ZynOverlay
