// Picture sources for the frame tick without a camera or an X server: each
// grab copies the next of a few generated frames into the renderer's frame
// buffer, as a real capture writes one, after setting its frame size.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/demo_picture.h"
#include "capture/frame_source.h"
#include "render/bitmap.h"
#include "render/text_art_renderer.h"

// Holds a cycle of generated frames of one size for the fakes below. prepare fills it, and
// copyInto hands out one frame per call, wrapping back to the first after the last.
struct FakeFrames {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> frames;
    size_t next = 0;

    void prepare(uint32_t w, uint32_t h, size_t count) {
        width = w;
        height = h;
        // Each frame has the byte size of a 24-bit bitmap of w by h with rowStride's row padding,
        // and is painted with third argument i * 37 (0, 37, 74, ...).
        frames.assign(count, std::vector<uint8_t>(size_t(rowStride(w, 24)) * h));
        for (size_t i = 0; i < count; ++i) {
            paintDemoPicture(frames[i].data(), w, h, static_cast<uint32_t>(i * 37));
        }
        next = 0;
    }
    void copyInto(TextArtRenderer* renderer, AppContext* context) {
        // The frame size is set first, as a capture would, before framePixels receives the copy. A
        // null framePixels or an empty cycle skips the copy without advancing next.
        TextArtRenderer::setFrameSize(renderer, context, width, height);
        if (!renderer->framePixels || frames.empty()) return;
        const std::vector<uint8_t>& frame = frames[next];
        next = (next + 1) % frames.size();
        std::memcpy(renderer->framePixels, frame.data(), frame.size());
    }
};

class FakeCamera : public CameraSource {
  public:
    explicit FakeCamera(uint32_t width = 640, uint32_t height = 480, size_t frameCount = 4) {
        pictures.prepare(width, height, frameCount);
    }
    uint32_t start(TextArtRenderer* renderer, AppContext* context) override {
        // A second start while running, or any start with opens false, returns 0 and is not
        // counted; otherwise the result is what setFrameSize returns.
        if (isRunning || !opens) return 0;
        ++starts;
        isRunning = true;
        return TextArtRenderer::setFrameSize(renderer, context, pictures.width, pictures.height);
    }
    bool running() const override { return isRunning; }
    void grab(TextArtRenderer* renderer, AppContext* context) override {
        ++grabs;
        pictures.copyInto(renderer, context);
    }
    void stop() override {
        // stop on a stopped camera does nothing, so stops counts only real stops.
        if (!isRunning) return;
        ++stops;
        isRunning = false;
    }

    FakeFrames pictures;
    bool opens = true;
    bool isRunning = false;
    int starts = 0;
    int stops = 0;
    int grabs = 0;
};

class FakeScreen : public ScreenSource {
  public:
    explicit FakeScreen(uint32_t width = 1920, uint32_t height = 1080, size_t frameCount = 2) {
        pictures.prepare(width, height, frameCount);
    }
    void grab(TextArtRenderer* renderer, AppContext* context) override {
        // The screen has no start or stop; each grab counts and copies the next frame.
        ++grabs;
        pictures.copyInto(renderer, context);
    }

    FakeFrames pictures;
    int grabs = 0;
};
