#include "app/frame_tick.h"

#include "app/app_context.h"
#include "app/ui_flags.h"

TickPlan planFrameTick(const TickInputs& in) {
    const bool preview = (in.uiFlags & UiFlag::Preview) != 0;
    const bool camera = (in.uiFlags & UiFlag::Camera) != 0;
    const bool screen = (in.uiFlags & UiFlag::Screen) != 0;
    const bool live = (in.flags & Connected) != 0 && (in.flags & ServerPaused) == 0;
    const bool sendingAllowed = live && (in.uiFlags & UiFlag::Away) == 0;
    const bool feed = in.cameraDemand != 0 && camera;
    const bool cameraWanted = preview || (sendingAllowed && feed);

    TickPlan plan{};
    plan.source = TickSource::None;
    plan.alternation = in.alternation;
    plan.stopCamera = !cameraWanted && in.cameraRunning;
    // Without preview a tick does nothing while there is no connection, the
    // server has paused us, or the user is away.
    if (!preview && !sendingAllowed) return plan;
    // Past the early end, preview or the feed is exactly "camera wanted".
    plan.startCamera = (preview || feed) && !in.cameraRunning;
    if (!preview && !camera && !screen) return plan;

    if (screen && (preview || feed)) {
        plan.source = (in.alternation & 1) ? TickSource::Screen : TickSource::Camera;
        plan.alternation = static_cast<uint8_t>(in.alternation ^ 1);
    } else if (camera || !screen) {
        // Camera set (fed or not), or only preview: a camera tick. A camera
        // nobody started ends the tick before capture.
        plan.source = TickSource::Camera;
    } else {
        plan.source = TickSource::Screen;
    }
    plan.renderPreview = preview && plan.source == TickSource::Camera;
    plan.send = sendingAllowed && ((plan.source == TickSource::Camera && feed) ||
                                   (plan.source == TickSource::Screen && screen));
    return plan;
}
