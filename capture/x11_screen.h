// The screen over X11: the primary monitor's rectangle (the RandR primary
// output, or the whole root window when there is none), read through one
// MIT-SHM segment kept across grabs, or with plain GetImage where shared
// memory cannot be used (a remote display). No mouse pointer is drawn in.
//
// The display is opened at the first grab. Without a display, or under a
// Wayland session, a grab gives nothing and standard error is told once.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>

#include "capture/frame_source.h"

struct X11ScreenOptions {
    std::string displayName;     // empty: $DISPLAY
    bool forceGetImage = false;  // never use shared memory
};

class X11Screen : public ScreenSource {
  public:
    X11Screen();
    explicit X11Screen(X11ScreenOptions options);
    ~X11Screen() override;
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    void grab(TextArtRenderer* renderer, AppContext* context) override;

    // How the last grab that wrote the frame buffer read the screen.
    enum class Transfer { None, SharedMemory, GetImage };
    Transfer lastTransfer() const { return lastTransfer_; }
    // Shared-memory segments made so far (it is remade only on a new size).
    uint32_t segmentsCreated() const { return segmentsCreated_; }

  private:
    struct Rectangle {
        int16_t x, y;
        uint16_t width, height;
    };

    bool connect();
    void disconnect();
    bool pixelFormatSupported() const;
    bool primaryRectangle(Rectangle* rectangle);
    bool ensureSegment(size_t bytes);
    void releaseSegment();
    bool readShared(const Rectangle& area, uint8_t* frame, uint32_t frameStride);
    bool readWithGetImage(const Rectangle& area, uint8_t* frame, uint32_t frameStride);
    void reportOnce(const char* line);

    X11ScreenOptions options_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t rootDepth_ = 0;
    bool formatSupported_ = false;
    bool sharedMemory_ = false;
    bool randr_ = false;
    // The segment, marked for removal once both sides had it attached.
    uint8_t* segmentPixels_ = nullptr;
    size_t segmentBytes_ = 0;
    uint32_t segment_ = 0;  // the server's name for it
    uint32_t segmentsCreated_ = 0;
    Transfer lastTransfer_ = Transfer::None;
    bool problemReported_ = false;
};
