// The webcam over V4L2. Devices /dev/video0 to /dev/video9 are the driver
// indexes 0 to 9. start probes for the first index that is a streaming
// capture device, then connects to the first device from there on that opens
// and starts; it asks for YUYV at the device's current size, else BGR24 or
// RGB24, else motion JPEG, and keeps whatever the driver granted. A grab
// takes the newest frame the device holds and writes it into the renderer's
// frame buffer.
//
// A device that vanishes mid-stream stops the camera; the frame tick then
// starts it again on a later tick. Standard error gets one line per change
// of state (no camera, device gone) and the two format lines on each open.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

#include "capture/camera_format.h"
#include "capture/frame_source.h"
#include "capture/jpeg_decoder.h"

class VideoDevice;

class V4l2Camera : public CameraSource {
  public:
    // Uses the real device calls.
    V4l2Camera();
    // Uses `device`, which must outlive the camera.
    explicit V4l2Camera(VideoDevice* device);
    ~V4l2Camera() override;
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    uint32_t start(TextArtRenderer* renderer, AppContext* context) override;
    bool running() const override { return fd_ >= 0; }
    void grab(TextArtRenderer* renderer, AppContext* context) override;
    void stop() override;

    // What the running camera negotiated (for tests and diagnostics).
    int deviceIndex() const { return running() ? index_ : -1; }
    CameraPixels pixels() const { return pixels_; }
    uint32_t framePeriodMs() const { return framePeriodMs_; }

  private:
    struct MappedBuffer {
        void* start;
        size_t length;
    };
    enum class Dequeue { Frame, None, Vanished };

    int probeFirstIndex();
    bool connect(int index);
    bool negotiateFormat();
    bool mapBuffers();
    void release();
    Dequeue takeNewestFrame(v4l2_buffer* newest);
    bool requeue(v4l2_buffer* buffer);
    bool frameIsComplete(const v4l2_buffer& buffer) const;
    void writeFrame(const v4l2_buffer& buffer, TextArtRenderer* renderer, AppContext* context);
    void vanish();
    void reportAbsence(const char* line);

    VideoDevice* device_;
    int fd_ = -1;
    int index_ = -1;
    bool streaming_ = false;
    CameraPixels pixels_ = CameraPixels::Unsupported;
    uint32_t deviceFormat_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t bytesPerLine_ = 0;
    uint32_t imageBytes_ = 0;
    uint32_t framePeriodMs_ = 0;
    MappedBuffer buffers_[VIDEO_MAX_FRAME] = {};
    uint32_t bufferCount_ = 0;
    JpegDecoder decoder_ = {};
    bool absenceReported_ = false;
};
