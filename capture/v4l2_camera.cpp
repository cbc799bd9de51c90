/*
 * Drives a webcam through the VideoDevice calls. start probes for and connects to a device;
 * connecting negotiates a format, maps the driver's buffers and turns streaming on. grab drains
 * the finished frames, writes the newest into the renderer and hands that buffer back to the
 * driver. All device state sits in the camera object and is reset by release, which stop and every
 * failed connect reach, so the next start begins from nothing. A device that answers ENODEV or a
 * poll error counts as gone: vanish prints one line and releases, and running() stays false until
 * a new start.
 */
#include "capture/v4l2_camera.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/camera_frame.h"
#include "capture/video_device.h"
#include "render/text_art_renderer.h"

namespace {

// Bounds both the probe and the connect loop; probeFirstIndex returns this value to mean none was
// found, so start's loop then runs zero times.
constexpr int kDeviceCount = 10;  // /dev/video0 .. /dev/video9
// Only a request: the driver may grant another count, and mapBuffers fails when it grants fewer
// than kFewestBuffers.
constexpr uint32_t kWantedBuffers = 4;
constexpr uint32_t kFewestBuffers = 2;
// Used when the driver reports no frame interval; it is also grab's poll timeout.
constexpr uint32_t kUnknownFramePeriodMs = 34;  // 30 frames a second
// A grab never holds the user-interface thread longer than one tick.
constexpr uint32_t kLongestWaitMs = 100;

void devicePath(int index, char (&path)[32]) {
    std::snprintf(path, sizeof(path), "/dev/video%d", index);
}

// Repeats the call only while it fails with EINTR. Any other result, and the errno from the last
// attempt, reach the caller, which reads errno right after.
int retryingIoctl(VideoDevice* device, int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = device->ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone, so it is preferred over
// the whole device's capabilities. Both capture and streaming I/O are required because frames are
// read through mapped buffers.
bool isStreamingCapture(const v4l2_capability& capability) {
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                              ? capability.device_caps
                              : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// A zeroed descriptor for mapped capture buffers, used for QUERYBUF, QBUF and DQBUF; DQBUF fills
// in the real index.
v4l2_buffer captureBuffer(uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

}  // namespace

V4l2Camera::V4l2Camera() : V4l2Camera(systemVideoDevice()) {}

V4l2Camera::V4l2Camera(VideoDevice* device) : device_(device) {}

V4l2Camera::~V4l2Camera() {
    release();
}

uint32_t V4l2Camera::start(TextArtRenderer* renderer, AppContext* context) {
    // An already running camera is left as it is and yields 0.
    if (fd_ >= 0) return 0;
    // The loop starts at the probed index and tries each higher index until one connects. Example:
    // if index 2 probes usable but fails to map, indexes 3 to 9 are tried, but 0 and 1 never are.
    for (int index = probeFirstIndex(); index < kDeviceCount && fd_ < 0; ++index) {
        connect(index);
    }
    if (fd_ < 0) {
        reportAbsence("camera: no camera could be opened (/dev/video0 to /dev/video9)");
        return 0;
    }
    // Cleared only on success, so a run of failed starts prints the no-camera line once.
    absenceReported_ = false;
    renderer->cameraFormat = cameraFormatFor(pixels_, deviceFormat_, width_, height_, imageBytes_);
    writeFormatLines(stderr, renderer->cameraFormat, deviceFormat_);
    return TextArtRenderer::setFrameFormat(renderer, context);
}

void V4l2Camera::stop() {
    release();
}

// The first index whose device answers as a streaming capture device; 10
// when there is none.
int V4l2Camera::probeFirstIndex() {
    // Each probe opens and closes its own descriptor, so connect opens the chosen node again.
    for (int index = 0; index < kDeviceCount; ++index) {
        char path[32];
        devicePath(index, path);
        const int fd = device_->open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability capability{};
        const bool usable = retryingIoctl(device_, fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                            isStreamingCapture(capability);
        device_->close(fd);
        if (usable) return index;
    }
    return kDeviceCount;
}

bool V4l2Camera::connect(int index) {
    char path[32];
    devicePath(index, path);
    // Non-blocking, so DQBUF returns EAGAIN instead of waiting; grab waits only through poll. fd_
    // is set before the checks so that release closes it on failure.
    fd_ = device_->open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    index_ = index;
    v4l2_capability capability{};
    // Short-circuit order: the format is fixed before buffers are requested, because their size
    // follows the format.
    bool started = retryingIoctl(device_, fd_, VIDIOC_QUERYCAP, &capability) == 0 &&
                   isStreamingCapture(capability) && negotiateFormat() && mapBuffers();
    // The JPEG decoder is set up only for motion JPEG; release destroys it in every case.
    if (started && pixels_ == CameraPixels::Mjpeg) started = JpegDecoder::init(&decoder_);
    if (started) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        started = retryingIoctl(device_, fd_, VIDIOC_STREAMON, &type) == 0;
        // Tells release that STREAMOFF is needed.
        streaming_ = started;
    }
    if (!started) release();
    return started;
}

// Asks for each preferred format at the device's current size and keeps the
// first the driver grants as asked, with the size and row length the driver
// chose. When none is granted the device's own format stays, unconverted.
bool V4l2Camera::negotiateFormat() {
    // The current size is read first so that every request keeps the device's size and changes
    // only the pixel format.
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (retryingIoctl(device_, fd_, VIDIOC_G_FMT, &current) != 0) return false;

    v4l2_format granted{};
    bool accepted = false;
    for (uint32_t wanted : kPreferredDeviceFormats) {
        v4l2_format ask{};
        ask.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ask.fmt.pix.width = current.fmt.pix.width;
        ask.fmt.pix.height = current.fmt.pix.height;
        ask.fmt.pix.pixelformat = wanted;
        ask.fmt.pix.field = V4L2_FIELD_ANY;
        // A driver may return success but substitute another format. That counts as a refusal, and
        // the next preferred format is tried.
        if (retryingIoctl(device_, fd_, VIDIOC_S_FMT, &ask) == 0 &&
            ask.fmt.pix.pixelformat == wanted) {
            granted = ask;
            accepted = true;
            break;
        }
    }
    // Refused requests may still have changed the device's format, so it is read again instead of
    // reusing current.
    if (!accepted) {
        granted = {};
        granted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (retryingIoctl(device_, fd_, VIDIOC_G_FMT, &granted) != 0) return false;
    }

    const v4l2_pix_format& pix = granted.fmt.pix;
    // A zero or oversized side rejects the device; connect then releases it and moves on to the
    // next index.
    if (pix.width == 0 || pix.height == 0 || pix.width > kMaxCameraSide ||
        pix.height > kMaxCameraSide) {
        return false;
    }
    deviceFormat_ = pix.pixelformat;
    // Unsupported when nothing preferred was granted; frameIsComplete then accepts every unflagged
    // buffer.
    pixels_ = accepted ? cameraPixelsFor(pix.pixelformat) : CameraPixels::Unsupported;
    width_ = pix.width;
    height_ = pix.height;
    // A driver that leaves the row length out packs its rows.
    bytesPerLine_ = std::max(pix.bytesperline, pictureRowBytes(pixels_, width_));
    // Kept for cameraFormatFor in start.
    imageBytes_ = pix.sizeimage;

    framePeriodMs_ = kUnknownFramePeriodMs;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (retryingIoctl(device_, fd_, VIDIOC_G_PARM, &parameters) == 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        const v4l2_fract period = parameters.parm.capture.timeperframe;
        if (period.numerator != 0 && period.denominator != 0) {
            // Rounded up to whole milliseconds. Example: 1/30 s gives (1000 + 29) / 30 = 34; 1/60
            // gives 1059 / 60 = 17. A 1/5 s period (200 ms) is clamped to 100, so a grab never
            // waits longer than that.
            const uint64_t ms =
                (1000ull * period.numerator + period.denominator - 1) / period.denominator;
            framePeriodMs_ = static_cast<uint32_t>(std::clamp<uint64_t>(ms, 1, kLongestWaitMs));
        }
    }
    return true;
}

bool V4l2Camera::mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kWantedBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // REQBUFS rewrites count with what the driver granted.
    if (retryingIoctl(device_, fd_, VIDIOC_REQBUFS, &request) != 0) return false;
    if (request.count < kFewestBuffers) return false;
    // buffers_ holds VIDEO_MAX_FRAME entries, so any larger grant is capped and the extra driver
    // buffers are never mapped or queued.
    bufferCount_ = std::min<uint32_t>(request.count, VIDEO_MAX_FRAME);
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        v4l2_buffer buffer = captureBuffer(i);
        if (retryingIoctl(device_, fd_, VIDIOC_QUERYBUF, &buffer) != 0) return false;
        void* start = device_->map(buffer.length, fd_, buffer.m.offset);
        // An early return leaves the slots mapped so far in buffers_; release unmaps every slot
        // below bufferCount_ that has a start.
        if (start == MAP_FAILED) return false;
        buffers_[i] = {start, buffer.length};
    }
    // Buffers are queued only after all of them are mapped; any failure makes connect release
    // everything.
    for (uint32_t i = 0; i < bufferCount_; ++i) {
        v4l2_buffer buffer = captureBuffer(i);
        if (retryingIoctl(device_, fd_, VIDIOC_QBUF, &buffer) != 0) return false;
    }
    return true;
}

// Gives back everything the device holds; safe on a device that is gone,
// whose calls then fail and are ignored.
void V4l2Camera::release() {
    if (fd_ >= 0) {
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            retryingIoctl(device_, fd_, VIDIOC_STREAMOFF, &type);
        }
        for (uint32_t i = 0; i < bufferCount_; ++i) {
            if (buffers_[i].start) device_->unmap(buffers_[i].start, buffers_[i].length);
            buffers_[i] = {};
        }
        device_->close(fd_);  // also frees the driver's buffers
    }
    fd_ = -1;
    index_ = -1;
    streaming_ = false;
    bufferCount_ = 0;
    pixels_ = CameraPixels::Unsupported;
    // Runs even when no device was open, so stop on a stopped camera still calls destroy.
    JpegDecoder::destroy(&decoder_);
}

void V4l2Camera::grab(TextArtRenderer* renderer, AppContext* context) {
    if (fd_ < 0) return;
    v4l2_buffer newest{};
    // First takes whatever is already finished, without waiting.
    Dequeue result = takeNewestFrame(&newest);
    if (result == Dequeue::None) {
        // Only when nothing was ready does it wait up to one frame period, then tries once more.
        pollfd ready{fd_, POLLIN, 0};
        const int count = device_->poll(&ready, 1, static_cast<int>(framePeriodMs_));
        // An error, hangup or invalid descriptor on poll is treated the same as ENODEV.
        if (count > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            result = Dequeue::Vanished;
        } else if (count > 0 && (ready.revents & POLLIN)) {
            result = takeNewestFrame(&newest);
        }
    }
    if (result == Dequeue::Frame) {
        // The buffer stays dequeued while it is copied, so the driver cannot refill it mid-copy;
        // it is queued again only afterwards.
        writeFrame(newest, renderer, context);
        if (!requeue(&newest)) result = Dequeue::Vanished;
    }
    if (result == Dequeue::Vanished) vanish();
}

// Dequeues until the device holds no more finished frames and keeps the
// last complete one; every other buffer goes straight back to the device.
V4l2Camera::Dequeue V4l2Camera::takeNewestFrame(v4l2_buffer* newest) {
    bool have = false;
    // Bounded, so a device that hands buffers back at once cannot hold the
    // tick in this loop.
    for (uint32_t attempt = 0; attempt < 2 * bufferCount_ + 2; ++attempt) {
        // With four buffers, at most ten dequeues happen per call.
        v4l2_buffer buffer = captureBuffer(0);
        if (retryingIoctl(device_, fd_, VIDIOC_DQBUF, &buffer) != 0) {
            // Only ENODEV means the device is gone; any other failure ends the drain with whatever
            // was kept.
            if (errno == ENODEV) return Dequeue::Vanished;
            break;  // EAGAIN: nothing ready; EIO and the like: no frame this time
        }
        // buffers_ has entries only below bufferCount_, so such an index is never looked up.
        if (buffer.index >= bufferCount_) continue;
        if (!frameIsComplete(buffer)) {
            if (!requeue(&buffer)) return Dequeue::Vanished;
            continue;
        }
        // A newer complete frame replaces the kept one, which goes back to the driver first, so
        // the camera holds at most one buffer when the loop ends.
        if (have && !requeue(newest)) return Dequeue::Vanished;
        *newest = buffer;
        have = true;
    }
    return have ? Dequeue::Frame : Dequeue::None;
}

// False only when the device is gone; a buffer the driver refuses for any
// other reason is lost to this stream.
bool V4l2Camera::requeue(v4l2_buffer* buffer) {
    v4l2_buffer again = captureBuffer(buffer->index);
    // Rebuilt from the index alone, so fields the driver filled in (bytesused, flags) are not
    // passed back.
    return retryingIoctl(device_, fd_, VIDIOC_QBUF, &again) == 0 || errno != ENODEV;
}

bool V4l2Camera::frameIsComplete(const v4l2_buffer& buffer) const {
    // Buffers the driver flagged as damaged are never shown.
    if (buffer.flags & V4L2_BUF_FLAG_ERROR) return false;
    // Clamped to the mapped length, so a bytesused larger than the mapping cannot pass the size
    // check.
    const size_t used = std::min<size_t>(buffer.bytesused, buffers_[buffer.index].length);
    switch (pixels_) {
        case CameraPixels::Mjpeg:
            // A JPEG's size varies from frame to frame, so only emptiness can be checked; raw
            // formats must hold the whole picture as rawFrameBytes computes it.
            return used > 0;
        case CameraPixels::Unsupported:
            return true;
        default:
            return used >= rawFrameBytes(pixels_, width_, height_, bytesPerLine_);
    }
}

void V4l2Camera::writeFrame(const v4l2_buffer& buffer, TextArtRenderer* renderer,
                            AppContext* context) {
    // Normally changes nothing; keeps the buffers ready when the screen
    // changed the geometry in between.
    TextArtRenderer::setFrameSize(renderer, context, width_, height_);
    // With no frame buffer the frame is skipped, and grab still queues the buffer again.
    if (!renderer->framePixels) return;
    const MappedBuffer& mapped = buffers_[buffer.index];
    const CameraFrame frame{static_cast<const uint8_t*>(mapped.start),
                            std::min<size_t>(buffer.bytesused, mapped.length),
                            width_,
                            height_,
                            bytesPerLine_,
                            pixels_};
    // Written as 24-bit rows with rowStride padding, the same layout the screen sources use.
    writeCameraFrame(frame, &decoder_, renderer->framePixels, rowStride(width_, 24));
}

void V4l2Camera::vanish() {
    char line[96];
    // index_ still holds the lost device here because release runs after the message.
    std::snprintf(line, sizeof(line), "camera: /dev/video%d is gone; trying again while wanted",
                  index_);
    reportAbsence(line);
    release();
}

void V4l2Camera::reportAbsence(const char* line) {
    // The flag is cleared only by a successful start, so each change of state prints one line.
    if (absenceReported_) return;
    std::fprintf(stderr, "%s\n", line);
    absenceReported_ = true;
}
