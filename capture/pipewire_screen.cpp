/*
 * Receives a screen-cast stream from PipeWire on a separate loop thread and lets the
 * user-interface thread copy its newest frame into the renderer. start connects over the given
 * socket to the node and offers 32-bit raw formats. onParamChanged records the settled format and
 * asks for mappable buffers, and onProcess keeps the newest usable buffer in the shared held
 * frame. The state, core and registry callbacks record why the stream ended. The mutex guards
 * held, ended, endLine and frames between the loop thread and grab, which copies while holding it,
 * and stop tears everything down under the loop lock.
 */
#include "capture/pipewire_screen.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "capture/bgrx_copy.h"
#include "render/bitmap.h"
#include "render/text_art_renderer.h"

namespace {

// The newest usable frame: the stream's buffer, held back from the stream
// until a newer one arrives or the buffer is taken away.
struct HeldFrame {
    // Non-null only while this buffer is kept out of the stream's queue; null means there is no
    // frame to show.
    pw_buffer* buffer = nullptr;
    const uint8_t* pixels = nullptr;  // the top-left pixel of the shown region
    uint32_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // Set for RGBx and RGBA, which grab copies with the red-first routine.
    bool redFirst = false;
};

bool supportedFormat(uint32_t format) {
    return format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_BGRA ||
           format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

}  // namespace

struct PipeWireStream {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    // The node that was asked for; its removal from the registry ends the capture.
    uint32_t nodeId = 0;

    // The loop thread's alone.
    spa_video_info_raw format{};
    // Cleared at each format change and set only for an accepted format; describeFrame refuses
    // every buffer while it is false.
    bool formatKnown = false;

    // Shared with the grab.
    std::mutex mutex;
    HeldFrame held;
    bool ended = false;
    std::string endLine;
    // Counts frames accepted into held, not buffers dequeued.
    uint64_t frames = 0;
};

namespace {

// Loop thread. The first reason wins; the held frame is let go because its
// buffer is about to vanish with the stream.
void markEnded(PipeWireStream* s, std::string line) {
    std::lock_guard<std::mutex> lock(s->mutex);
    // Cleared on every call, even after the first reason was kept.
    s->held = HeldFrame{};
    if (s->ended) return;
    s->ended = true;
    s->endLine = std::move(line);
}

// Where the frame to show lies in the buffer, or false when the buffer
// holds nothing usable (empty, damaged, GPU memory, or out of bounds).
bool describeFrame(const PipeWireStream* s, pw_buffer* buffer, HeldFrame* frame) {
    if (!s->formatKnown) return false;
    const spa_buffer* spaBuffer = buffer->buffer;
    if (spaBuffer->n_datas < 1) return false;
    const spa_data& data = spaBuffer->datas[0];
    if (data.type != SPA_DATA_MemPtr && data.type != SPA_DATA_MemFd) return false;
    // A missing mapping, a missing chunk or an empty chunk means no pixels arrived.
    if (!data.data || !data.chunk || data.chunk->size == 0) return false;
    if (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) return false;

    uint32_t x = 0, y = 0;
    uint32_t width = s->format.size.width, height = s->format.size.height;
    const auto* crop = static_cast<const spa_meta_region*>(
        spa_buffer_find_meta_data(spaBuffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    // A zero-sized crop counts as no crop, so the whole negotiated picture is used.
    if (crop && crop->region.size.width != 0 && crop->region.size.height != 0) {
        if (crop->region.position.x < 0 || crop->region.position.y < 0) return false;
        x = uint32_t(crop->region.position.x);
        y = uint32_t(crop->region.position.y);
        width = crop->region.size.width;
        height = crop->region.size.height;
        // Written as a subtraction so it cannot overflow: x + width must not pass the picture's
        // width.
        if (x > s->format.size.width || width > s->format.size.width - x) return false;
        if (y > s->format.size.height || height > s->format.size.height - y) return false;
    }
    if (width == 0 || height == 0) return false;

    const int32_t chunkStride = data.chunk->stride;
    // A zero stride means tightly packed rows of four bytes per pixel; a negative stride, or one
    // narrower than width x 4, is refused.
    const uint64_t stride = chunkStride == 0 ? uint64_t(s->format.size.width) * 4 : chunkStride;
    if (chunkStride < 0 || stride < uint64_t(s->format.size.width) * 4) return false;
    const uint64_t offset = data.chunk->offset;
    // Take width 1920 at stride 7680 with an 800 x 600 crop at (100, 50): first = offset + 50 x
    // 7680 + 400, and end = first + 599 x 7680 + 3200 must lie within maxsize.
    const uint64_t first = offset + y * stride + uint64_t(x) * 4;
    const uint64_t end = first + (height - 1) * stride + uint64_t(width) * 4;
    if (end > data.maxsize) return false;

    frame->buffer = buffer;
    frame->pixels = static_cast<const uint8_t*>(data.data) + first;
    frame->stride = uint32_t(stride);
    frame->width = width;
    frame->height = height;
    frame->redFirst =
        s->format.format == SPA_VIDEO_FORMAT_RGBx || s->format.format == SPA_VIDEO_FORMAT_RGBA;
    return true;
}

// Takes every waiting buffer, keeps the newest usable one and gives the
// rest, and the frame it replaces, straight back.
void onProcess(void* userData) {
    auto* s = static_cast<PipeWireStream*>(userData);
    pw_buffer* newest = nullptr;
    // Each older buffer goes back to the stream as soon as a newer one appears, so one pass keeps
    // at most one buffer.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(s->stream)) {
        if (newest) pw_stream_queue_buffer(s->stream, newest);
        newest = buffer;
    }
    if (!newest) return;
    HeldFrame frame;
    // An unusable newest buffer is returned, and the previously held frame stays on show.
    if (!describeFrame(s, newest, &frame)) {
        pw_stream_queue_buffer(s->stream, newest);
        return;
    }
    pw_buffer* replaced;
    {
        // The swap happens under the mutex, so grab never copies from a buffer that is being
        // replaced. The replaced buffer is queued only after the swap, when grab can no longer be
        // reading it.
        std::lock_guard<std::mutex> lock(s->mutex);
        replaced = s->held.buffer;
        s->held = frame;
        ++s->frames;
    }
    if (replaced) pw_stream_queue_buffer(s->stream, replaced);
}

void onRemoveBuffer(void* userData, pw_buffer* buffer) {
    auto* s = static_cast<PipeWireStream*>(userData);
    std::lock_guard<std::mutex> lock(s->mutex);
    // The stream is taking this buffer back, so held's pointers into it must not outlive it.
    if (s->held.buffer == buffer) s->held = HeldFrame{};
}

// The format is settled: remember it and ask for mappable memory and the
// crop region.
void onParamChanged(void* userData, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<PipeWireStream*>(userData);
    if (id != SPA_PARAM_Format) return;
    // Buffers are refused until the new format is accepted.
    s->formatKnown = false;
    if (!param) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
        return;
    }
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0 || !supportedFormat(info.format) ||
        info.size.width == 0 || info.size.height == 0) {
        // Setting an error moves the stream to its error state, which onStateChanged records as
        // the end.
        pw_stream_set_error(s->stream, -EINVAL, "unsupported video format");
        return;
    }
    s->format = info;
    s->formatKnown = true;

    uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod* params[3];
    // Asks for 4 buffers, accepting 2 to 16, in plain or file-descriptor memory so the CPU can
    // read the frames.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,  //
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    // The crop metadata is what describeFrame reads to find the shown region.
    params[1] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,  //
                                   SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),  //
                                   SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    params[2] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,  //
                                   SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),     //
                                   SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(s->stream, params, 3);
}

void onStateChanged(void* userData, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<PipeWireStream*>(userData);
    if (state == PW_STREAM_STATE_ERROR) {
        markEnded(s, std::string("screen capture: the PipeWire stream failed: ") +
                         (error ? error : "unknown error"));
    } else if (state == PW_STREAM_STATE_UNCONNECTED) {
        // Every other state, including paused and streaming, leaves the stream running.
        markEnded(s, "screen capture: the PipeWire stream was disconnected");
    }
}

void onCoreError(void* userData, uint32_t id, int, int result, const char* message) {
    if (id != PW_ID_CORE) return;  // about one of our objects, not the connection
    auto* s = static_cast<PipeWireStream*>(userData);
    markEnded(s, std::string("screen capture: the PipeWire connection failed: ") +
                     (message ? message : spa_strerror(result)));
}

void onGlobalRemoved(void* userData, uint32_t id) {
    auto* s = static_cast<PipeWireStream*>(userData);
    if (id == s->nodeId) markEnded(s, "screen capture: the shared screen went away");
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    // Only these callbacks are set; the rest stay null from the value-initialisation.
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.remove_buffer = onRemoveBuffer;
    events.process = onProcess;
    return events;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = onGlobalRemoved;
    return events;
}();

// What we can read: 32-bit pixels of any size and rate, memory not GPU.
const spa_pod* formatOffer(spa_pod_builder* builder) {
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction defaultRate = SPA_FRACTION(30, 1);
    const spa_fraction minRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(1000, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,       //
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),      //
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),  //
        SPA_FORMAT_VIDEO_format,                                     //
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
}

}  // namespace

PipeWireScreen::PipeWireScreen() = default;

PipeWireScreen::~PipeWireScreen() {
    stop();
}

bool PipeWireScreen::start(int fd, uint32_t nodeId) {
    // A second start replaces the stream that is running.
    stop();
    pw_init(nullptr, nullptr);
    auto s = std::make_unique<PipeWireStream>();
    s->nodeId = nodeId;
    s->loop = pw_thread_loop_new("sorrel-screen", nullptr);
    if (s->loop) s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    // On this path the socket is closed here, because no core has taken it over yet.
    if (!s->context || pw_thread_loop_start(s->loop) < 0) {
        std::fprintf(stderr, "screen capture: PipeWire could not be set up\n");
        ::close(fd);
        if (s->context) pw_context_destroy(s->context);
        if (s->loop) pw_thread_loop_destroy(s->loop);
        return false;
    }
    stream_ = std::move(s);
    PipeWireStream* st = stream_.get();
    // The loop thread is already running, so every object and listener is created under its lock;
    // otherwise callbacks could fire on half-made state.
    pw_thread_loop_lock(st->loop);
    // From here the core owns the socket and closes it.
    st->core = pw_context_connect_fd(st->context, fd, nullptr, 0);
    bool connected = st->core != nullptr;
    if (connected) {
        pw_core_add_listener(st->core, &st->coreListener, &kCoreEvents, st);
        st->registry = pw_core_get_registry(st->core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(st->registry, &st->registryListener, &kRegistryEvents, st);
        // The node id is passed both as the target-object property and to pw_stream_connect.
        const std::string target = std::to_string(nodeId);
        st->stream = pw_stream_new(
            st->core, "sorrel-screen",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                              PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_NAME, "sorrel-screen",
                              PW_KEY_TARGET_OBJECT, target.c_str(), nullptr));
    }
    if (connected && st->stream) {
        pw_stream_add_listener(st->stream, &st->streamListener, &kStreamEvents, st);
        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[1] = {formatOffer(&builder)};
        connected = pw_stream_connect(
                        st->stream, PW_DIRECTION_INPUT, nodeId,
                        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                        params, 1) == 0;
    } else {
        connected = false;
    }
    pw_thread_loop_unlock(st->loop);
    if (!connected) {
        std::fprintf(stderr, "screen capture: cannot connect to PipeWire\n");
        // stop releases whatever part of the chain was made, from the stream down to the loop.
        stop();
        return false;
    }
    // The end of a fresh stream gets reported again.
    endReported_ = false;
    return true;
}

void PipeWireScreen::stop() {
    if (!stream_) return;
    PipeWireStream* s = stream_.get();
    pw_thread_loop_lock(s->loop);
    if (s->stream) {
        // Each listener is removed before its object is destroyed, so no callback reaches a stream
        // being freed.
        spa_hook_remove(&s->streamListener);
        pw_stream_disconnect(s->stream);
        pw_stream_destroy(s->stream);
        s->stream = nullptr;
    }
    if (s->registry) {
        spa_hook_remove(&s->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s->registry));
        s->registry = nullptr;
    }
    if (s->core) {
        spa_hook_remove(&s->coreListener);
        pw_core_disconnect(s->core);
        s->core = nullptr;
    }
    pw_thread_loop_unlock(s->loop);
    // The loop thread is stopped only after the lock is released, since stopping it joins the
    // thread.
    pw_thread_loop_stop(s->loop);
    pw_context_destroy(s->context);
    pw_thread_loop_destroy(s->loop);
    stream_.reset();
}

void PipeWireScreen::grab(TextArtRenderer* renderer, AppContext* context) {
    if (!stream_) return;
    PipeWireStream* s = stream_.get();
    std::unique_lock<std::mutex> lock(s->mutex);
    // The end line is printed once per stream and later grabs do nothing; the mutex is released
    // before printing.
    if (s->ended) {
        if (endReported_) return;
        const std::string line = s->endLine;
        lock.unlock();
        std::fprintf(stderr, "%s\n", line.c_str());
        endReported_ = true;
        return;
    }
    const HeldFrame frame = s->held;
    if (!frame.buffer) return;
    // The lock keeps the buffer ours while it is read.
    TextArtRenderer::setFrameSize(renderer, context, frame.width, frame.height);
    // With no frame buffer after resizing, nothing is copied, and held stays for the next grab.
    if (!renderer->framePixels) return;
    const auto copy = frame.redFirst ? copyRgbxPicture : copyBgrxPicture;
    copy(frame.pixels, frame.stride, frame.width, frame.height, renderer->framePixels,
         rowStride(frame.width, 24));
}

bool PipeWireScreen::ended() const {
    if (!stream_) return false;
    std::lock_guard<std::mutex> lock(stream_->mutex);
    // True from the first recorded end until stop or the next start.
    return stream_->ended;
}

uint64_t PipeWireScreen::framesReceived() const {
    if (!stream_) return 0;
    std::lock_guard<std::mutex> lock(stream_->mutex);
    return stream_->frames;
}
