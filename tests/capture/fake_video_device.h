// A scripted set of /dev/video0 .. /dev/video9 for the camera's tests and
// benchmark: which devices exist, which formats each driver grants, the
// frames it finishes, and when it vanishes. Buffers cycle as in a driver:
// queued (the driver's), done (ready to dequeue), or held by the camera.
#pragma once

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "capture/video_device.h"

// Each field scripts one of the ten devices. VIDIOC_S_FMT rewrites format, width and height with
// what was granted, so later VIDIOC_G_FMT and VIDIOC_REQBUFS calls see the granted picture rather
// than the initial values.
struct FakeCameraSetup {
    bool present = false;       // open succeeds
    // When false, VIDIOC_QUERYCAP reports only V4L2_CAP_META_CAPTURE, with neither video capture
    // nor streaming.
    bool capture = true;        // a streaming capture device
    bool refuseStream = false;  // opens, but STREAMON fails
    // The current format and size. VIDIOC_S_FMT overwrites all three, and describe() derives row
    // length and image size from them.
    uint32_t format = v4l2_fourcc('Y', 'U', 'Y', 'V');
    uint32_t width = 640;
    uint32_t height = 480;
    // Formats granted as asked; any other ask gets the first of them.
    std::vector<uint32_t> grants = {v4l2_fourcc('Y', 'U', 'Y', 'V')};
    // A nonzero value replaces whatever width VIDIOC_S_FMT asks for; grantedHeight works the same
    // way for the height.
    uint32_t grantedWidth = 0;  // 0: the size asked for
    uint32_t grantedHeight = 0;
    // This only takes effect when it is larger than the packed row of YUYV, BGR3 or RGB3. For
    // example, 640-wide YUYV packs to 1280 bytes, so a value of 1344 gives bytesperline 1344 and
    // sizeimage 1344 * 480.
    uint32_t bytesPerLine = 0;  // 0: packed rows
    // VIDIOC_G_PARM returns this as timeperframe, so the default of 1/30 s means 30 frames a
    // second.
    v4l2_fract framePeriod = {1, 30};
    // VIDIOC_REQBUFS grants this many buffers whatever nonzero count it is asked for.
    uint32_t bufferCount = 4;
};

// One object answers for all ten device paths, but it holds a single set of buffers and queues.
// That set belongs to whichever descriptor made the last VIDIOC_REQBUFS call.
class FakeVideoDevices final : public VideoDevice {
  public:
    static constexpr int kDevices = 10;

    // Indexed by the number after /dev/video in the opened path.
    FakeCameraSetup setups[kDevices];
    bool vanished = false;   // every call on an open device fails with ENODEV
    // Unlike vanished, this only affects poll(); ioctl still succeeds.
    bool pollError = false;  // poll reports POLLERR while calls still answer
    // Frames that finish while the camera waits in poll.
    std::deque<std::vector<uint8_t>> arrivingDuringPoll;
    // Each poll() call records its timeout before doing anything else.
    std::vector<int> pollTimeouts;
    // Every VIDIOC_S_FMT records the pixel format it was asked for, in call order, whether or not
    // it was granted.
    std::vector<uint32_t> askedFormats;
    // Counts only successful VIDIOC_STREAMON calls; a refused one does not count.
    int streamOnCount = 0;

    // Finishes the oldest queued buffer with `bytes`; bytesUsed < 0 means
    // all of them. False when the camera holds every buffer.
    bool finishFrame(const std::vector<uint8_t>& bytes, uint32_t flags = 0,
                     int64_t bytesUsed = -1) {
        // Nothing changes when the camera holds every buffer, because no buffer is queued to the
        // driver.
        if (queued_.empty()) return false;
        const uint32_t index = queued_.front();
        queued_.pop_front();
        Buffer& buffer = buffers_[index];
        // At most the buffer's size is copied. bytesUsed still reports the full input length
        // unless it is given. For example, 700000 bytes into a 614400-byte buffer copies 614400
        // bytes but reports 700000.
        std::memcpy(buffer.memory.data(), bytes.data(),
                    std::min(bytes.size(), buffer.memory.size()));
        buffer.bytesUsed = bytesUsed < 0 ? uint32_t(bytes.size()) : uint32_t(bytesUsed);
        buffer.flags = flags;
        // Finished buffers are dequeued in the order they finished.
        done_.push_back(index);
        return true;
    }

    size_t queuedCount() const { return queued_.size(); }
    size_t doneCount() const { return done_.size(); }
    size_t bufferCount() const { return buffers_.size(); }
    int openDevices() const { return int(openFds_.size()); }
    // map() adds one and unmap() subtracts one, so the count is zero when every mapping has been
    // undone.
    int mappings() const { return mappings_; }
    bool streaming() const { return streaming_; }

    int open(const char* path, int) override {
        int index = -1;
        // Any path without the /dev/video prefix fails, and so does any number outside 0..9. For
        // example, /dev/video12 parses to 12 and gets ENOENT.
        if (std::sscanf(path, "/dev/video%d", &index) != 1 || index < 0 || index >= kDevices ||
            !setups[index].present) {
            errno = ENOENT;
            return -1;
        }
        // Descriptors start at 100 and are never reused, so a closed descriptor keeps failing with
        // EBADF.
        const int fd = nextFd_++;
        openFds_[fd] = index;
        return fd;
    }

    int close(int fd) override {
        if (!openFds_.erase(fd)) {
            errno = EBADF;
            return -1;
        }
        // Only closing the descriptor that requested buffers ends streaming and drops every buffer
        // and queue. Closing any other descriptor leaves them alone.
        if (fd == streamFd_) {
            streaming_ = false;
            streamFd_ = -1;
            buffers_.clear();
            queued_.clear();
            done_.clear();
        }
        return 0;
    }

    int ioctl(int fd, unsigned long request, void* argument) override {
        const auto open = openFds_.find(fd);
        // The open check comes first, so a closed descriptor reports EBADF even after the device
        // has vanished.
        if (open == openFds_.end()) return fail(EBADF);
        if (vanished) return fail(ENODEV);
        FakeCameraSetup& setup = setups[open->second];
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* capability = static_cast<v4l2_capability*>(argument);
                std::memset(capability, 0, sizeof(*capability));
                // capabilities also carries V4L2_CAP_DEVICE_CAPS, which tells the reader that
                // device_caps is filled in.
                const uint32_t caps = setup.capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING
                                                    : V4L2_CAP_META_CAPTURE;
                capability->capabilities = caps | V4L2_CAP_DEVICE_CAPS;
                capability->device_caps = caps;
                return 0;
            }
            case VIDIOC_G_FMT:
                describe(setup, &static_cast<v4l2_format*>(argument)->fmt.pix);
                return 0;
            case VIDIOC_S_FMT: {
                v4l2_pix_format& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
                askedFormats.push_back(pix.pixelformat);
                bool granted = false;
                // An unlisted format falls back to grants.front(), so grants must hold at least
                // one format.
                for (uint32_t format : setup.grants) granted |= format == pix.pixelformat;
                setup.format = granted ? pix.pixelformat : setup.grants.front();
                setup.width = setup.grantedWidth ? setup.grantedWidth : pix.width;
                setup.height = setup.grantedHeight ? setup.grantedHeight : pix.height;
                // The granted values are written back into the caller's structure, the way a
                // driver adjusts a format request.
                describe(setup, &pix);
                return 0;
            }
            case VIDIOC_G_PARM: {
                auto* parameters = static_cast<v4l2_streamparm*>(argument);
                parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
                parameters->parm.capture.timeperframe = setup.framePeriod;
                return 0;
            }
            case VIDIOC_REQBUFS: {
                auto* request = static_cast<v4l2_requestbuffers*>(argument);
                // A count of 0 frees every buffer. Each buffer is sized by describe()'s sizeimage
                // for the current format.
                buffers_.assign(request->count ? setup.bufferCount : 0, Buffer{});
                v4l2_pix_format pix{};
                describe(setup, &pix);
                for (Buffer& buffer : buffers_) buffer.memory.assign(pix.sizeimage, 0);
                request->count = uint32_t(buffers_.size());
                // This descriptor now owns the buffers; closing it clears them.
                streamFd_ = fd;
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= buffers_.size()) return fail(EINVAL);
                buffer->length = uint32_t(buffers_[buffer->index].memory.size());
                // The offset encodes the buffer index, and map() divides it back out. For example,
                // index 2 gives 2 << 24 = 33554432.
                buffer->m.offset = buffer->index * kOffsetStep;
                return 0;
            }
            case VIDIOC_QBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= buffers_.size()) return fail(EINVAL);
                // Buffers join the driver's queue in the order they arrive, and finishFrame fills
                // them in that order.
                queued_.push_back(buffer->index);
                return 0;
            }
            case VIDIOC_DQBUF: {
                // With no finished frame this fails like a non-blocking driver, with EAGAIN.
                if (done_.empty()) return fail(EAGAIN);
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                buffer->index = done_.front();
                done_.pop_front();
                // bytesused and flags are the values finishFrame stored for this buffer.
                buffer->bytesused = buffers_[buffer->index].bytesUsed;
                buffer->flags = buffers_[buffer->index].flags;
                return 0;
            }
            case VIDIOC_STREAMON:
                // A refused start leaves streaming false and streamOnCount unchanged.
                if (setup.refuseStream) return fail(EIO);
                ++streamOnCount;
                streaming_ = true;
                return 0;
            case VIDIOC_STREAMOFF:
                // Stopping leaves the buffers where they are: queued, done or held.
                streaming_ = false;
                return 0;
            default:
                // Any request not handled above fails with ENOTTY.
                return fail(ENOTTY);
        }
    }

    void* map(size_t length, int fd, off_t offset) override {
        // The offset is turned back into a buffer index. The length must match that buffer's size
        // exactly.
        const uint32_t index = uint32_t(offset / kOffsetStep);
        if (!openFds_.count(fd) || index >= buffers_.size() ||
            length != buffers_[index].memory.size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        ++mappings_;
        // The pointer points into the buffer's vector. It stays valid until a later VIDIOC_REQBUFS
        // or a close of the streaming descriptor replaces buffers_.
        return buffers_[index].memory.data();
    }

    int unmap(void*, size_t) override {
        // Only the count changes; neither argument is checked.
        --mappings_;
        return 0;
    }

    int poll(pollfd* fds, nfds_t, int timeoutMs) override {
        pollTimeouts.push_back(timeoutMs);
        // The error path reports POLLERR and POLLHUP without finishing any arriving frame.
        if (vanished || pollError) {
            fds->revents = POLLERR | POLLHUP;
            return 1;
        }
        while (!arrivingDuringPoll.empty() && finishFrame(arrivingDuringPoll.front())) {
            arrivingDuringPoll.pop_front();
        }
        // Returning 0 stands for a time-out, and it comes back at once without waiting the
        // timeout.
        fds->revents = done_.empty() ? 0 : POLLIN;
        return done_.empty() ? 0 : 1;
    }

  private:
    // 1 << 24 = 16777216 bytes between buffer offsets.
    static constexpr off_t kOffsetStep = 1 << 24;

    struct Buffer {
        std::vector<uint8_t> memory;
        uint32_t bytesUsed = 0;
        uint32_t flags = 0;
    };

    static int fail(int error) {
        errno = error;
        return -1;
    }

    // YUYV takes 2 bytes per pixel, and BGR3 and RGB3 take 3. Any other format gets bytesperline 0
    // and sizeimage 3 * width * height; for 640x480 that is 921600.
    static void describe(const FakeCameraSetup& setup, v4l2_pix_format* pix) {
        std::memset(pix, 0, sizeof(*pix));
        pix->width = setup.width;
        pix->height = setup.height;
        pix->pixelformat = setup.format;
        pix->field = V4L2_FIELD_NONE;
        uint32_t packed = 0;
        if (setup.format == v4l2_fourcc('Y', 'U', 'Y', 'V')) packed = 2 * setup.width;
        if (setup.format == v4l2_fourcc('B', 'G', 'R', '3') ||
            setup.format == v4l2_fourcc('R', 'G', 'B', '3')) {
            packed = 3 * setup.width;
        }
        pix->bytesperline = packed ? std::max(packed, setup.bytesPerLine) : 0;
        pix->sizeimage = packed ? pix->bytesperline * setup.height : 3 * setup.width * setup.height;
    }

    // Only open descriptors appear here. ioctl and map reject any other descriptor.
    std::map<int, int> openFds_;  // fd -> device index
    int nextFd_ = 100;
    // -1 when no descriptor has requested buffers since the last close of the streaming
    // descriptor.
    int streamFd_ = -1;
    bool streaming_ = false;
    int mappings_ = 0;
    std::vector<Buffer> buffers_;
    std::deque<uint32_t> queued_;
    std::deque<uint32_t> done_;
};
