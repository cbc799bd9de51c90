// What the frame tick needs of its two picture sources. The tick owns the
// decisions (when to start, stop or grab); a source only moves pixels into
// the renderer's frame buffer: 24-bit B,G,R rows, bottom-up, in the layout
// TextArtRenderer::setFrameSize / setFrameFormat prepared. The program plugs
// in the V4L2 camera and the X11 screen; tests plug in fakes.
//
// User-interface thread only, like the renderer.
#pragma once

#include <cstdint>

struct AppContext;
struct TextArtRenderer;

class CameraSource {
  public:
    virtual ~CameraSource() = default;

    // Opens the first camera that starts and prepares the renderer for its
    // picture size. Returns TextArtRenderer::setFrameFormat's result (the
    // preview text area in bytes), or 0 when the camera already runs or no
    // camera could be opened; the caller then retries on a later tick.
    virtual uint32_t start(TextArtRenderer* renderer, AppContext* context) = 0;
    // True from a successful start until stop, or until the device vanished.
    virtual bool running() const = 0;
    // Writes the newest camera frame into the frame buffer. A frame that is
    // not ready in time, or not convertible, leaves the buffer as it was.
    virtual void grab(TextArtRenderer* renderer, AppContext* context) = 0;
    // Releases the device; a no-op when not running.
    virtual void stop() = 0;
};

class ScreenSource {
  public:
    virtual ~ScreenSource() = default;

    // Copies the primary monitor into the frame buffer after setting the
    // frame size to the monitor's. A failed grab leaves the buffer as it was.
    virtual void grab(TextArtRenderer* renderer, AppContext* context) = 0;
    // Ends whatever the grabs keep open (a screen-cast session and its
    // stream) when the screen is no longer wanted; the next grab starts
    // over. A no-op for sources that keep nothing worth ending.
    virtual void stop() {}
};
