// A screen as a screen-cast portal's PipeWire node offers it, played by
// the test: an output stream that drives itself and paints a known picture
// (pixelFor) in a chosen 32-bit format, stride, data offset and crop. It
// also watches the daemon's nodes and links a consumer to itself, the part
// a session manager plays on a desktop.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tests/capture/pipewire_daemon.h"

struct ProducerPicture {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t format = SPA_VIDEO_FORMAT_BGRx;
    // This padding widens the stride. For example, 64 pixels with 16 bytes of padding give 64 * 4
    // + 16 = 272 bytes per row.
    uint32_t rowPadding = 0;  // bytes after each row's pixels
    // The buffer size grows by this much, and onProcess sets the chunk offset to it.
    uint32_t dataOffset = 0;  // where the picture starts in the buffer
    // The region to show; a zero width means the whole picture.
    uint32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    uint8_t tag = 0;  // changes every pixel, so each picture is told apart
};

// Blue, green, red of the picture's pixel at (x, y), counted from the top
// left of the whole picture (not of the crop).
inline void pixelFor(uint32_t x, uint32_t y, uint8_t tag, uint8_t bgr[3]) {
    // Every value wraps modulo 256. For example, x=40, y=2, tag=1 gives blue 281 → 25, green 11
    // and red 40 + 6 + 11 = 57.
    bgr[0] = uint8_t(x * 7 + tag);
    bgr[1] = uint8_t(y * 5 + 1);
    bgr[2] = uint8_t(x + y * 3 + tag * 11);
}

// The callbacks run on the thread loop's own thread. Public methods take the loop's lock before
// touching picture_, nodes_ or PipeWire objects.
class TestScreenProducer {
  public:
    TestScreenProducer() = default;
    ~TestScreenProducer() { stop(); }
    TestScreenProducer(const TestScreenProducer&) = delete;
    TestScreenProducer& operator=(const TestScreenProducer&) = delete;

    bool start(const PipeWireDaemon& daemon, const ProducerPicture& picture) {
        pw_init(nullptr, nullptr);
        picture_ = picture;
        loop_ = pw_thread_loop_new("test-screen", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        // The loop thread runs before the connection is made, so everything after this point works
        // under the lock.
        if (pw_thread_loop_start(loop_) < 0) return false;
        const int fd = daemon.connectSocket();
        if (fd < 0) return false;
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
        bool ok = core_ != nullptr;
        if (ok) {
            registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
            // These event tables are static and shared by every instance; each listener gets its
            // own object through the data pointer.
            static const pw_registry_events registryEvents = [] {
                pw_registry_events events{};
                events.version = PW_VERSION_REGISTRY_EVENTS;
                events.global = onGlobal;
                events.global_remove = onGlobalRemove;
                return events;
            }();
            pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
            stream_ =
                pw_stream_new(core_, "sorrel-test-screen",
                              pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
                                                PW_KEY_NODE_NAME, "sorrel-test-screen", nullptr));
            static const pw_stream_events streamEvents = [] {
                pw_stream_events events{};
                events.version = PW_VERSION_STREAM_EVENTS;
                events.param_changed = onParamChanged;
                events.process = onProcess;
                return events;
            }();
            pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
            uint8_t storage[512];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
            // One format is offered: the picture's format and size at a fixed 100/1 frame rate.
            const spa_pod* params[1] = {formatOffer(&builder)};
            // DRIVER makes the stream pace its own graph. MAP_BUFFERS maps the memfd buffers so
            // onProcess can write through data.
            ok = pw_stream_connect(
                     stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                     pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
                     1) == 0;
            // The timer first fires after 10 ms and then every 10 ms. Each tick triggers one
            // process call, matching the offered 100 frames a second.
            timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), onTimer, this);
            timespec value{0, 10'000'000}, interval{0, 10'000'000};
            pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &value, &interval, false);
        }
        pw_thread_loop_unlock(loop_);
        // On failure the objects made so far are kept until stop().
        return ok;
    }

    // The producer's own node, once the daemon has made it; 0 on time-out.
    uint32_t nodeId() {
        // The stream reports SPA_ID_INVALID until the daemon assigns a node. That is mapped to 0
        // so waitFor keeps polling.
        return waitFor([&] {
            const uint32_t id = pw_stream_get_node_id(stream_);
            return id == SPA_ID_INVALID ? 0u : id;
        });
    }

    // The id of the node called `name`, once it exists; 0 on time-out.
    uint32_t waitForNode(const std::string& name) {
        return waitFor([&]() -> uint32_t {
            // If several nodes share the name, the lowest id wins, because the map is ordered.
            for (const auto& [id, nodeName] : nodes_)
                if (nodeName == name) return id;
            return 0;
        });
    }

    bool nodeExists(uint32_t id) {
        pw_thread_loop_lock(loop_);
        const bool exists = nodes_.count(id) != 0;
        pw_thread_loop_unlock(loop_);
        return exists;
    }

    // Links this producer's output to the input of node `consumer`.
    bool linkTo(uint32_t consumer) {
        // The link needs this producer's node id, which may take up to 10 s to appear.
        const uint32_t producer = nodeId();
        if (producer == 0) return false;
        pw_thread_loop_lock(loop_);
        pw_properties* props = pw_properties_new(nullptr, nullptr);
        pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", producer);
        pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", consumer);
        // The link-factory gets the output and input node ids. The proxy is kept so stop() can
        // destroy the link, and props is freed right after the call.
        link_ = static_cast<pw_proxy*>(pw_core_create_object(
            core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
        pw_properties_free(props);
        pw_thread_loop_unlock(loop_);
        return link_ != nullptr;
    }

    // A new picture; a new size is negotiated with the consumer.
    void show(const ProducerPicture& picture) {
        pw_thread_loop_lock(loop_);
        // Only a change of width or height triggers renegotiation. A new format alone is not
        // offered again, while padding, offset, crop and tag take effect on the next process call.
        const bool resized = picture.width != picture_.width || picture.height != picture_.height;
        picture_ = picture;
        if (resized) {
            uint8_t storage[512];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
            const spa_pod* params[1] = {formatOffer(&builder)};
            pw_stream_update_params(stream_, params, 1);
        }
        pw_thread_loop_unlock(loop_);
    }

    // No more frames: the last one stays with the consumer (a still screen).
    void hold() {
        pw_thread_loop_lock(loop_);
        // Null timer values disarm the timer, so no further process calls are triggered.
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, nullptr, nullptr, false);
        pw_thread_loop_unlock(loop_);
    }

    // The screen goes away: the node, and with it the link, are destroyed.
    void stop() {
        // loop_ is null before start() and after an earlier stop(), so repeated calls return here.
        if (!loop_) return;
        pw_thread_loop_lock(loop_);
        // Under the lock, the timer, link, stream, registry and core are torn down in that order.
        // The loop thread is stopped only after the lock is released.
        if (timer_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
        if (link_) pw_proxy_destroy(link_);
        if (stream_) {
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (core_) pw_core_disconnect(core_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

  private:
    template <typename Probe>
    uint32_t waitFor(Probe probe) {
        // The probe runs under the lock every 5 ms for up to 10 s. A result of 0 means not yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pw_thread_loop_lock(loop_);
            const uint32_t value = probe();
            pw_thread_loop_unlock(loop_);
            if (value != 0) return value;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    const spa_pod* formatOffer(spa_pod_builder* builder) const {
        const spa_rectangle size = SPA_RECTANGLE(picture_.width, picture_.height);
        const spa_fraction rate = SPA_FRACTION(100, 1);
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,       //
            SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),      //
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),  //
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(picture_.format),        //
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),             //
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    }

    // The stride uses the negotiated width rather than the picture's, at 4 bytes a pixel plus
    // padding.
    uint32_t stride() const { return format_.size.width * 4 + picture_.rowPadding; }

    static void onParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<TestScreenProducer*>(data);
        // Only a Format param is acted on. A null param, which clears the format, is ignored.
        if (id != SPA_PARAM_Format || !param) return;
        spa_format_video_raw_parse(param, &self->format_);
        const uint32_t stride = self->stride();
        // For example, a data offset of 8 with stride 272 and height 48 gives 8 + 272 * 48 = 13064
        // bytes.
        const uint32_t size = self->picture_.dataOffset + stride * self->format_.size.height;
        uint8_t storage[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod* params[2];
        // The stream asks for 4 buffers (within a range of 2 to 8), each one block in memfd
        // memory.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        // Requesting VideoCrop meta makes each buffer carry the region that onProcess fills in.
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,  //
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),  //
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(self->stream_, params, 2);
    }

    static void onTimer(void* data, uint64_t) {
        auto* self = static_cast<TestScreenProducer*>(data);
        pw_stream_trigger_process(self->stream_);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<TestScreenProducer*>(data);
        // When no free buffer is available this frame is skipped.
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        if (!buffer) return;
        spa_buffer* spaBuffer = buffer->buffer;
        spa_data& d = spaBuffer->datas[0];
        const ProducerPicture& picture = self->picture_;
        const uint32_t width = self->format_.size.width, height = self->format_.size.height;
        const uint32_t stride = self->stride();
        // A buffer that is unmapped or too small is handed back unpainted. The 64-bit product
        // keeps a large stride times height from wrapping.
        if (!d.data || picture.dataOffset + uint64_t(stride) * height > d.maxsize) {
            pw_stream_queue_buffer(self->stream_, buffer);
            return;
        }
        // RGBx and RGBA put red first; every other format is written blue first.
        const bool redFirst = self->format_.format == SPA_VIDEO_FORMAT_RGBx ||
                              self->format_.format == SPA_VIDEO_FORMAT_RGBA;
        uint8_t* row = static_cast<uint8_t*>(d.data) + picture.dataOffset;
        for (uint32_t y = 0; y < height; ++y, row += stride) {
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t bgr[3];
                pixelFor(x, y, picture.tag, bgr);
                uint8_t* p = row + 4 * x;
                p[0] = redFirst ? bgr[2] : bgr[0];
                p[1] = bgr[1];
                p[2] = redFirst ? bgr[0] : bgr[2];
                // The fourth byte is filled with 0xEE.
                p[3] = 0xEE;
            }
            // Row padding is filled with 0xCC, so any reader that shows padding bytes produces
            // visibly wrong pixels.
            std::memset(row + 4 * width, 0xCC, stride - 4 * width);
        }
        // The crop is written only if the negotiated buffers carry the meta.
        if (auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(
                spaBuffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            crop->region.position.x = int32_t(picture.cropX);
            crop->region.position.y = int32_t(picture.cropY);
            crop->region.size.width = picture.cropWidth;
            crop->region.size.height = picture.cropHeight;
        }
        // The chunk starts at the data offset. Its size covers rows and padding but not the
        // offset.
        d.chunk->offset = picture.dataOffset;
        d.chunk->stride = int32_t(stride);
        d.chunk->size = stride * height;
        d.chunk->flags = 0;
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<TestScreenProducer*>(data);
        // Only nodes are recorded. A node without a name is stored as an empty string, so
        // waitForNode can never match it.
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        const char* name = props ? spa_dict_lookup(props, PW_KEY_NODE_NAME) : nullptr;
        self->nodes_[id] = name ? name : "";
    }

    static void onGlobalRemove(void* data, uint32_t id) {
        static_cast<TestScreenProducer*>(data)->nodes_.erase(id);
    }

    ProducerPicture picture_;  // under the loop's lock
    // This is the negotiated format, set by onParamChanged. stride() and onProcess read their size
    // from it rather than from picture_.
    spa_video_info_raw format_{};
    std::map<uint32_t, std::string> nodes_;  // under the loop's lock
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_proxy* link_ = nullptr;
    // Null until start() reaches the stream setup. stop() destroys it only if it exists.
    spa_source* timer_ = nullptr;
    spa_hook registryListener_{};
    spa_hook streamListener_{};
};
