// The 100 ms frame tick carried out: the plan comes from planFrameTick, the
// work (camera start and stop, capture, render, hand-over, preview) is done
// here on the user-interface thread.
#include <QTimerEvent>

#include "app/app_context.h"
#include "app/frame_tick.h"
#include "app/main_window.h"
#include "app/preview_pane.h"
#include "app/ui_flags.h"
#include "capture/frame_source.h"
#include "client/stream_client.h"
#include "render/emitters.h"

void MainWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId && timerId != 0) {
        onFrameTick();
        return;
    }
    QWidget::timerEvent(event);
}

// A camera that opens sizes the pane with a blank picture of its grid, so
// that every preview of that grid can be copied over the pane's lines.
void MainWindow::startCamera() {
    if (!camera) return;
    if (camera->start(&renderer, context) == 0) return;
    if (renderer.gridRows == 0 || !renderer.previewText) return;
    writeBlankPreview(reinterpret_cast<uint8_t*>(renderer.previewText), renderer.previewCapacity,
                      renderer.gridRows, renderer.gridColumns);
    previewEdit->showText(renderer.previewText,
                          previewTextUnits(renderer.gridRows, renderer.gridColumns));
}

void MainWindow::onFrameTick() {
    const bool cameraRunning = camera && camera->running();
    const TickPlan plan = planFrameTick(TickInputs{
        uiFlags, context->flags.load(std::memory_order_acquire),
        context->cameraDemand.load(std::memory_order_acquire), alternation, cameraRunning});
    alternation = plan.alternation;
    if (plan.stopCamera) camera->stop();
    // A cleared screen box ends a screen-cast session at once, so that the
    // desktop's sharing indicator goes with it.
    if (screen && !(uiFlags & UiFlag::Screen)) screen->stop();
    if (plan.startCamera) startCamera();

    switch (plan.source) {
        case TickSource::None:
            return;
        case TickSource::Screen:
            if (screen) screen->grab(&renderer, context);
            break;
        case TickSource::Camera:
            if (!camera || !camera->running()) return;
            camera->grab(&renderer, context);
            break;
    }

    uint32_t previewBytes = 0;
    const uint32_t htmlLength =
        TextArtRenderer::render(&renderer, plan.renderPreview ? &previewBytes : nullptr);
    if (htmlLength == 0) return;

    if (plan.send) {
        // The renderer leaves the fragment's first two bytes to us.
        renderer.htmlText[0] = plan.source == TickSource::Camera ? CameraFrame : ScreenFrame;
        renderer.htmlText[1] = 0;
        StreamClient::queuePayload(context, client, renderer.htmlText, htmlLength + 2);
    }
    if (previewBytes != 0) {
        previewEdit->showPreview(renderer.previewText + 1, previewBytes, renderer.gridRows,
                                 renderer.gridColumns);
    }
}
