// The frame sources' cost per frame: YUY2 conversion, a camera grab from a
// scripted device, motion-JPEG decoding, and the 1080p screen grab against
// the raw shared-memory transfer and plain GetImage of the same X server
// (an Xvfb this program starts for itself).
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <turbojpeg.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/demo_picture.h"
#include "capture/bgrx_copy.h"
#include "capture/camera_frame.h"
#include "capture/jpeg_decoder.h"
#include "capture/pipewire_screen.h"
#include "capture/v4l2_camera.h"
#include "capture/x11_screen.h"
#include "render/bitmap.h"
#include "render/text_art_renderer.h"
#include "render/yuy2.h"
#include "tests/capture/fake_video_device.h"
#include "tests/capture/pipewire_daemon.h"
#include "tests/capture/pipewire_producer.h"
#include "tests/capture/xvfb_server.h"

namespace {

AppContext context;
XvfbServer server;
bool serverUp = false;
std::string serverProblem;

// A renderer with a 7 x 12 cell and the 70 candidate glyphs as its ramp:
// what rendering costs does not depend on how the glyphs look.
void initRenderer(TextArtRenderer* renderer) {
    std::memset(renderer, 0, sizeof(*renderer));
    renderer->cellWidth = 7;
    renderer->cellHeight = 12;
    std::memcpy(renderer->ramp.entries, kCandidateGlyphs, sizeof(kCandidateGlyphs));
    renderer->ramp.length = kCandidateGlyphCount;
}

// The demo picture as top-down rows, in the device's own layout.
std::vector<uint8_t> demoTopDownBgr(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bottomUp(size_t(rowStride(width, 24)) * height);
    paintDemoPicture(bottomUp.data(), width, height, 7);
    std::vector<uint8_t> topDown(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(&topDown[size_t(y) * width * 3],
                    &bottomUp[size_t(height - 1 - y) * rowStride(width, 24)], width * 3);
    }
    return topDown;
}

// A webcam-like motion-JPEG frame: the demo picture, 4:2:2, quality 85.
std::vector<uint8_t> demoJpeg(uint32_t width, uint32_t height) {
    const std::vector<uint8_t> pixels = demoTopDownBgr(width, height);
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, pixels.data(), int(width), 0, int(height), TJPF_BGR, &jpeg, &size,
                TJSAMP_422, 85, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return out;
}

// YUYV bytes with varied luma and chroma.
std::vector<uint8_t> yuyvFrame(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(size_t(width) * 2 * height);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 9));
    return bytes;
}

void convertYuy2Frame(benchmark::State& state, Yuy2Kernel kernel) {
    const uint32_t width = 640, height = 480;
    const std::vector<uint8_t> source = yuyvFrame(width, height);
    std::vector<uint8_t> target(size_t(rowStride(width, 24)) * height);
    for (auto _ : state) {
        for (uint32_t row = 0; row < height; ++row) {
            convertYuy2RowWith(kernel, source.data() + row * width * 2,
                               target.data() + row * rowStride(width, 24), width * 2, width * 3);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

// The formula one group at a time, as it was before the vector kernel.
void BM_Yuy2Frame640x480Portable(benchmark::State& state) {
    convertYuy2Frame(state, Yuy2Kernel::Portable);
}
BENCHMARK(BM_Yuy2Frame640x480Portable)->Unit(benchmark::kMicrosecond);

void BM_Yuy2Frame640x480(benchmark::State& state) {
    if (!yuy2KernelAvailable(Yuy2Kernel::Avx2)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    convertYuy2Frame(state, Yuy2Kernel::Avx2);
}
BENCHMARK(BM_Yuy2Frame640x480)->Unit(benchmark::kMicrosecond);

// One camera grab from a device that always has a finished frame: the
// dequeue and requeue calls plus the conversion into the frame buffer.
void cameraGrab(benchmark::State& state, uint32_t format, const std::vector<uint8_t>& frame,
                uint32_t width, uint32_t height) {
    FakeVideoDevices devices;
    FakeCameraSetup& setup = devices.setups[0];
    setup.present = true;
    setup.format = format;
    setup.grants = {format};
    setup.width = width;
    setup.height = height;
    TextArtRenderer renderer;
    initRenderer(&renderer);
    V4l2Camera camera(&devices);
    if (camera.start(&renderer, &context) == 0) {
        state.SkipWithError("the fake camera did not start");
        return;
    }
    for (size_t i = 0; i < devices.bufferCount(); ++i) devices.finishFrame(frame);
    camera.grab(&renderer, &context);  // every buffer now holds the frame
    const std::vector<uint8_t> noBytes;
    for (auto _ : state) {
        devices.finishFrame(noBytes, 0, int64_t(frame.size()));
        camera.grab(&renderer, &context);
        benchmark::ClobberMemory();
    }
    if (!devices.pollTimeouts.empty()) state.SkipWithError("a grab found no frame");
    camera.stop();
    TextArtRenderer::destroy(&renderer, &context);
}

void BM_CameraGrabYuyv640x480(benchmark::State& state) {
    cameraGrab(state, v4l2_fourcc('Y', 'U', 'Y', 'V'), yuyvFrame(640, 480), 640, 480);
}
BENCHMARK(BM_CameraGrabYuyv640x480)->Unit(benchmark::kMicrosecond);

void BM_CameraGrabMjpeg1280x720(benchmark::State& state) {
    cameraGrab(state, v4l2_fourcc('M', 'J', 'P', 'G'), demoJpeg(1280, 720), 1280, 720);
}
BENCHMARK(BM_CameraGrabMjpeg1280x720)->Unit(benchmark::kMicrosecond);

void BM_MjpegDecode1280x720(benchmark::State& state) {
    const uint32_t width = 1280, height = 720;
    const std::vector<uint8_t> jpeg = demoJpeg(width, height);
    std::vector<uint8_t> frame(size_t(rowStride(width, 24)) * height);
    JpegDecoder decoder{};
    JpegDecoder::init(&decoder);
    for (auto _ : state) {
        benchmark::DoNotOptimize(JpegDecoder::decode(&decoder, jpeg.data(), jpeg.size(), width,
                                                     height, frame.data(), rowStride(width, 24)));
        benchmark::ClobberMemory();
    }
    state.counters["jpeg_bytes"] = double(jpeg.size());
    JpegDecoder::destroy(&decoder);
}
BENCHMARK(BM_MjpegDecode1280x720)->Unit(benchmark::kMicrosecond);

// The screen's pixel conversion alone: 32-bit top-down rows into 24-bit
// bottom-up rows, from a source in cache and from one in memory.
void BM_BgrxCopy1080p(benchmark::State& state) {
    const uint32_t width = 1920, height = 1080;
    const size_t pictureBytes = size_t(width) * 4 * height;
    const size_t pictures = state.range(0) ? 8 : 1;
    std::vector<uint8_t> source(pictureBytes * pictures, 0x5A);
    std::vector<uint8_t> frame(size_t(rowStride(width, 24)) * height);
    size_t next = 0;
    for (auto _ : state) {
        copyBgrxPicture(source.data() + next * pictureBytes, width * 4, width, height, frame.data(),
                        rowStride(width, 24));
        next = (next + 1) % pictures;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pictureBytes));
}
BENCHMARK(BM_BgrxCopy1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- The screen: a 1920 x 1080 Xvfb showing the demo picture. ---

constexpr uint16_t kScreenWidth = 1920, kScreenHeight = 1080;

struct XConnection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;

    bool open() {
        connection = xcb_connect(server.display().c_str(), nullptr);
        if (xcb_connection_has_error(connection)) return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        return true;
    }
    ~XConnection() {
        if (connection) xcb_disconnect(connection);
    }
};

bool drawDemoPicture() {
    XConnection x;
    if (!x.open()) return false;
    const std::vector<uint8_t> bgr = demoTopDownBgr(kScreenWidth, kScreenHeight);
    std::vector<uint8_t> bgrx(size_t(kScreenWidth) * kScreenHeight * 4);
    for (size_t i = 0; i < size_t(kScreenWidth) * kScreenHeight; ++i) {
        std::memcpy(&bgrx[4 * i], &bgr[3 * i], 3);
    }
    const xcb_gcontext_t gc = xcb_generate_id(x.connection);
    xcb_create_gc(x.connection, gc, x.root, 0, nullptr);
    const uint32_t rowBytes = kScreenWidth * 4;
    const uint32_t bandRows = (xcb_get_maximum_request_length(x.connection) * 4 - 64) / rowBytes;
    for (uint32_t first = 0; first < kScreenHeight; first += bandRows) {
        const uint32_t rows = std::min<uint32_t>(bandRows, kScreenHeight - first);
        xcb_put_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, gc, kScreenWidth,
                      uint16_t(rows), 0, int16_t(first), 0, 24, rows * rowBytes,
                      &bgrx[size_t(first) * rowBytes]);
    }
    std::free(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
    return !xcb_connection_has_error(x.connection);
}

bool needServer(benchmark::State& state) {
    if (!serverUp) state.SkipWithError(("no Xvfb: " + serverProblem).c_str());
    return serverUp;
}

// The floor: the server copying the whole screen into a shared segment,
// one request, nothing done with the pixels.
void BM_RawShmTransfer1080p(benchmark::State& state) {
    if (!needServer(state)) return;
    XConnection x;
    if (!x.open()) return state.SkipWithError("cannot connect");
    const size_t bytes = size_t(kScreenWidth) * kScreenHeight * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = shmat(id, nullptr, SHM_RDONLY);
    const uint32_t segment = xcb_generate_id(x.connection);
    std::free(
        xcb_request_check(x.connection, xcb_shm_attach_checked(x.connection, segment, id, 0)));
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        std::free(xcb_shm_get_image_reply(
            x.connection,
            xcb_shm_get_image(x.connection, x.root, 0, 0, kScreenWidth, kScreenHeight, ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    shmdt(address);
}
BENCHMARK(BM_RawShmTransfer1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Plain GetImage of the whole screen in one request, the pixels left in
// the reply: what reading the screen without shared memory costs.
void BM_RawGetImage1080p(benchmark::State& state) {
    if (!needServer(state)) return;
    XConnection x;
    if (!x.open()) return state.SkipWithError("cannot connect");
    for (auto _ : state) {
        std::free(xcb_get_image_reply(x.connection,
                                      xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root,
                                                    0, 0, kScreenWidth, kScreenHeight, ~0u),
                                      nullptr));
    }
}
BENCHMARK(BM_RawGetImage1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// X11Screen::grab: primary rectangle, transfer, 24-bit bottom-up frame; and
// the whole screen tick, the grab followed by the render.
void screenGrab(benchmark::State& state, bool forceGetImage, bool render) {
    if (!needServer(state)) return;
    X11Screen screen(X11ScreenOptions{server.display(), forceGetImage});
    TextArtRenderer renderer;
    initRenderer(&renderer);
    screen.grab(&renderer, &context);
    const X11Screen::Transfer expected =
        forceGetImage ? X11Screen::Transfer::GetImage : X11Screen::Transfer::SharedMemory;
    if (screen.lastTransfer() != expected || renderer.frameWidth != kScreenWidth) {
        state.SkipWithError("the grab did not read the screen as expected");
    } else {
        for (auto _ : state) {
            screen.grab(&renderer, &context);
            if (render) benchmark::DoNotOptimize(TextArtRenderer::render(&renderer, nullptr));
            benchmark::ClobberMemory();
        }
    }
    TextArtRenderer::destroy(&renderer, &context);
}

void BM_ScreenGrab1080p(benchmark::State& state) {
    screenGrab(state, false, false);
}
BENCHMARK(BM_ScreenGrab1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ScreenGrabGetImage1080p(benchmark::State& state) {
    screenGrab(state, true, false);
}
BENCHMARK(BM_ScreenGrabGetImage1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ScreenTick1080p(benchmark::State& state) {
    screenGrab(state, false, true);
}
BENCHMARK(BM_ScreenTick1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- The screen through PipeWire: a private daemon and our own 1080p node. ---

// The floor for a PipeWire grab: a plain copy of the 32-bit frame.
void BM_PlainFrameCopy1080p(benchmark::State& state) {
    const size_t bytes = size_t(kScreenWidth) * kScreenHeight * 4;
    std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PlainFrameCopy1080p)->Unit(benchmark::kMicrosecond);

// PipeWireScreen::grab of a held 1920 x 1080 BGRx frame from the stream's
// shared memory into the frame buffer (the producer then stands still).
void BM_PipeWireGrab1080p(benchmark::State& state) {
    PipeWireDaemon daemon;
    std::string error;
    if (!daemon.start(&error)) return state.SkipWithError(("no PipeWire: " + error).c_str());
    TestScreenProducer producer;
    ProducerPicture picture;
    picture.width = kScreenWidth;
    picture.height = kScreenHeight;
    PipeWireScreen screen;
    if (!producer.start(daemon, picture) ||
        !screen.start(daemon.connectSocket(), producer.nodeId())) {
        return state.SkipWithError("the PipeWire stream did not start");
    }
    const uint32_t consumer = producer.waitForNode("sorrel-screen");
    if (consumer == 0 || !producer.linkTo(consumer)) return state.SkipWithError("no link");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen.framesReceived() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    producer.hold();
    TextArtRenderer renderer;
    initRenderer(&renderer);
    screen.grab(&renderer, &context);
    if (renderer.frameWidth != kScreenWidth) {
        state.SkipWithError("no frame arrived");
    } else {
        for (auto _ : state) {
            screen.grab(&renderer, &context);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kScreenWidth) *
                                kScreenHeight * 4);
    }
    screen.stop();
    producer.stop();
    TextArtRenderer::destroy(&renderer, &context);
}
BENCHMARK(BM_PipeWireGrab1080p)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    AppContext::init(&context);
    serverUp = server.start("1920x1080x24", &serverProblem) && drawDemoPicture();
    if (!serverUp && serverProblem.empty()) serverProblem = "cannot draw on the screen";

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    server.stop();
    AppContext::close(&context);
    return 0;
}
