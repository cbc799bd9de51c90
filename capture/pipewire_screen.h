// The screen through PipeWire: the stream a screen-cast portal opened for
// us, read on PipeWire's own thread. Only the newest frame is kept (the
// stream's buffer itself, held until a newer one arrives), and a grab on
// the user-interface thread copies it into the frame buffer as 24-bit
// blue, green, red rows, bottom-up, after setting the frame size to it.
//
// Accepted pixel formats: BGRx, BGRA, RGBx, RGBA in memory the process can
// map (no GPU buffers). The buffer's stride, offset and crop region are
// honoured. Until the first frame arrives, and after the stream ended, a
// grab leaves the frame buffer as it was.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/frame_source.h"

struct PipeWireStream;

class PipeWireScreen : public ScreenSource {
  public:
    PipeWireScreen();
    ~PipeWireScreen() override;
    PipeWireScreen(const PipeWireScreen&) = delete;
    PipeWireScreen& operator=(const PipeWireScreen&) = delete;

    // Connects over `fd`, a socket to a PipeWire daemon (taken over: it is
    // closed by stop, or at once on failure), and asks node `nodeId` for
    // frames. Returns false, with one line on standard error, when the
    // connection could not be made. A running stream is stopped first.
    bool start(int fd, uint32_t nodeId);
    // Ends the stream and the connection; a no-op when not started.
    void stop() override;
    void grab(TextArtRenderer* renderer, AppContext* context) override;

    bool running() const { return stream_ != nullptr; }
    // The stream failed, the connection broke or the shared node went away:
    // nothing more will arrive until the next start.
    bool ended() const;
    // Usable frames received since start (empty and damaged buffers are not
    // counted).
    uint64_t framesReceived() const;

  private:
    std::unique_ptr<PipeWireStream> stream_;
    bool endReported_ = false;
};
