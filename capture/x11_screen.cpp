/*
 * Copies the X root window, or the part of it that the RandR primary output shows, into the
 * renderer's 24-bit frame on each grab. The first grab connects and records the screen's pixel
 * format and whether MIT-SHM and RandR are usable; later grabs reuse that connection until it
 * errors, and the grab after that connects again. Pixels arrive in horizontal bands, either
 * through a shared memory segment kept between grabs of the same size or through GetImage replies,
 * and each band is copied bottom-up into the frame. Problems print once until a grab writes a
 * complete frame again.
 */
#include "capture/x11_screen.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "capture/bgrx_copy.h"
#include "capture/screen_session.h"
#include "render/text_art_renderer.h"

namespace {

// xcb replies are allocated with malloc and belong to the caller; Reply frees them with free when
// it goes out of scope.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The picture is asked for in horizontal bands, all requests sent at once:
// while this side converts one band the server already fills the next.
constexpr uint32_t kBandBytes = 512 * 1024;
// Sizes the cookie arrays in both read functions; bandsFor never yields more bands than this.
constexpr uint32_t kMaxBands = 64;

struct Bands {
    uint32_t rows;  // rows per band; the last band may be shorter
    uint32_t count;
};

// Example: 1920x1080 gives 524288 / 7680 = 68 rows, which beats ceil(1080 / 64) = 17, so there are
// 16 bands and the last has 60 rows. For a 100x100000 area, 1310 rows is raised to 1563, giving 64
// bands. Because rows is at least ceil(height / 64), count never exceeds 64.
Bands bandsFor(uint32_t width, uint32_t height) {
    uint32_t rows = std::max<uint32_t>(1, kBandBytes / (4 * width));
    rows = std::max(rows, (height + kMaxBands - 1) / kMaxBands);
    return {rows, (height + rows - 1) / rows};
}

// Searches the visual lists of all allowed depths; returns null when the id is absent.
const xcb_visualtype_t* findVisual(const xcb_screen_t* screen, xcb_visualid_t id) {
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == id) return visual.data;
        }
    }
    return nullptr;
}

// Whether the root window's pixels arrive as 32-bit blue, green, red,
// padding in memory order, rows without extra padding.
bool isBgrxScreen(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // Only least-significant-byte-first order, combined with the masks checked below, puts the
    // bytes in memory as blue, green, red, padding.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool formatFound = false;
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        // If several entries match the root depth, the last one decides. 32 bits per pixel with
        // 32-bit scanline padding means rows are exactly 4 * width bytes, which the read functions
        // assume.
        if (format.data->depth == screen->root_depth) {
            formatFound = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
        }
    }
    const xcb_visualtype_t* visual = findVisual(screen, screen->root_visual);
    return formatFound && visual &&
           (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
            visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
           visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
           visual->blue_mask == 0xFF;
}

}  // namespace

X11Screen::X11Screen() : X11Screen(X11ScreenOptions{}) {}

X11Screen::X11Screen(X11ScreenOptions options) : options_(std::move(options)) {}

X11Screen::~X11Screen() {
    disconnect();
}

void X11Screen::grab(TextArtRenderer* renderer, AppContext* context) {
    // An unusable format keeps the connection open, but every grab returns here without reading.
    if (!connection_ && !connect()) return;
    if (!formatSupported_) return;
    Rectangle area{};
    const bool located = primaryRectangle(&area);
    // A failed geometry reply may come from a dead connection, so the connection is checked before
    // `located` is trusted; dropping it makes the next grab reconnect.
    if (xcb_connection_has_error(connection_)) {
        reportOnce("screen capture: the X display closed the connection");
        disconnect();
        return;
    }
    if (!located) return;

    // The frame is resized before reading, so the bands are written into a buffer of the area's
    // size.
    TextArtRenderer::setFrameSize(renderer, context, area.width, area.height);
    if (!renderer->framePixels) return;
    const uint32_t frameStride = rowStride(area.width, 24);
    Transfer transfer = Transfer::GetImage;
    bool written;
    // The segment holds 4 bytes per pixel, 8294400 for 1920x1080. If attaching fails,
    // ensureSegment turns sharedMemory_ off, and GetImage is used from then until the next
    // connect.
    if (sharedMemory_ && ensureSegment(4ull * area.width * area.height)) {
        transfer = Transfer::SharedMemory;
        written = readShared(area, renderer->framePixels, frameStride);
    } else {
        written = readWithGetImage(area, renderer->framePixels, frameStride);
    }
    if (xcb_connection_has_error(connection_)) {
        reportOnce("screen capture: the X display closed the connection");
        disconnect();
        return;
    }
    // A partial read keeps the bands it did convert, but leaves lastTransfer_ and the once-only
    // reporting unchanged.
    if (written) {
        lastTransfer_ = transfer;
        problemReported_ = false;
    }
}

bool X11Screen::connect() {
    // An explicit display name skips the environment checks; only the default display consults the
    // session type.
    const char* name = options_.displayName.empty() ? nullptr : options_.displayName.c_str();
    if (!name) {
        switch (screenSessionFor(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                 std::getenv("XDG_SESSION_TYPE"))) {
            case ScreenSession::Wayland:
                reportOnce(
                    "screen capture needs an X11 session: under Wayland the X display shows only "
                    "X windows");
                return false;
            case ScreenSession::NoDisplay:
                reportOnce("screen capture: no X display (DISPLAY is not set)");
                return false;
            case ScreenSession::X11:
                break;
        }
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        char line[160];
        const char* shown = name ? name : std::getenv("DISPLAY");
        std::snprintf(line, sizeof(line), "screen capture: cannot open the X display %s",
                      shown ? shown : "");
        reportOnce(line);
        return false;
    }
    connection_ = connection;
    // Both QueryExtension requests are sent before either reply is awaited.
    xcb_prefetch_extension_data(connection_, &xcb_shm_id);
    xcb_prefetch_extension_data(connection_, &xcb_randr_id);

    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    // Walks the root list to the screen number parsed from the display name.
    for (int i = 0; i < screenNumber && screen.rem; ++i) xcb_screen_next(&screen);
    if (!screen.rem) {
        reportOnce("screen capture: the X display has no such screen");
        disconnect();
        return false;
    }
    root_ = screen.data->root;
    rootDepth_ = screen.data->root_depth;
    formatSupported_ = isBgrxScreen(setup, screen.data);
    if (!formatSupported_) {
        reportOnce("screen capture: the X screen's pixels are not 32-bit blue, green, red");
    }

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    // forceGetImage keeps shared memory off even when the extension is present.
    if (!options_.forceGetImage && shm && shm->present) {
        Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
        // A missing version reply leaves shared memory off.
        sharedMemory_ = version != nullptr;
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
    if (randr && randr->present) {
        // The primary output arrived with version 1.3.
        Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
            connection_, xcb_randr_query_version(connection_, 1, 3), nullptr));
        // Anything older than 1.3 leaves randr_ false, and primaryRectangle then uses the whole
        // root.
        randr_ = version && (version->major_version > 1 ||
                             (version->major_version == 1 && version->minor_version >= 3));
    }
    return true;
}

void X11Screen::disconnect() {
    // The segment is detached first because detaching needs the live connection.
    releaseSegment();
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    formatSupported_ = false;
    sharedMemory_ = false;
    randr_ = false;
}

// The RandR primary output's rectangle within the root window, or the whole
// root window when there is no primary output or it shows nothing.
bool X11Screen::primaryRectangle(Rectangle* rectangle) {
    // The geometry and primary-output requests are both sent before either reply is read.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection_, root_);
    xcb_randr_get_output_primary_cookie_t primaryCookie{};
    if (randr_) primaryCookie = xcb_randr_get_output_primary(connection_, root_);
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    Reply<xcb_randr_get_output_primary_reply_t> primary(
        randr_ ? xcb_randr_get_output_primary_reply(connection_, primaryCookie, nullptr) : nullptr);
    if (!geometry || geometry->width == 0 || geometry->height == 0) return false;
    *rectangle = {0, 0, geometry->width, geometry->height};
    if (!primary || primary->output == XCB_NONE) return true;

    Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
        connection_, xcb_randr_get_output_info(connection_, primary->output, XCB_CURRENT_TIME),
        nullptr));
    if (!output || output->crtc == XCB_NONE) return true;
    Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
        connection_, xcb_randr_get_crtc_info(connection_, output->crtc, XCB_CURRENT_TIME),
        nullptr));
    if (!crtc) return true;
    // Clips the output to the root window. Example: root 3840x1080 and a 1920-wide output at x
    // 1920 gives left 1920, right 3840. With no overlap, the whole root is kept.
    const int left = std::max<int>(crtc->x, 0);
    const int top = std::max<int>(crtc->y, 0);
    const int right = std::min<int>(crtc->x + crtc->width, geometry->width);
    const int bottom = std::min<int>(crtc->y + crtc->height, geometry->height);
    if (right > left && bottom > top) {
        *rectangle = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                      static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)};
    }
    return true;
}

// One segment serves every grab of the same size. It is marked for removal
// as soon as the server has attached it, so it goes away with the last
// process that holds it, even after a crash.
bool X11Screen::ensureSegment(size_t bytes) {
    // Keyed on byte count alone, so 1920x1080 and 1080x1920 share one segment.
    if (segmentPixels_ && segmentBytes_ == bytes) return true;
    releaseSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    // Attached read-only: only the server writes into it.
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t segment = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // The server cannot reach this machine's memory: a remote display.
        std::free(error);
        shmdt(address);
        // Shared memory stays off until the next connect.
        sharedMemory_ = false;
        return false;
    }
    segmentPixels_ = static_cast<uint8_t*>(address);
    segmentBytes_ = bytes;
    segment_ = segment;
    ++segmentsCreated_;
    return true;
}

void X11Screen::releaseSegment() {
    if (segmentPixels_) {
        // The server-side detach is sent only over a healthy connection; the local mapping is
        // detached either way.
        if (connection_ && !xcb_connection_has_error(connection_)) {
            xcb_shm_detach(connection_, segment_);
            xcb_flush(connection_);
        }
        shmdt(segmentPixels_);
    }
    segmentPixels_ = nullptr;
    segmentBytes_ = 0;
    segment_ = 0;
}

bool X11Screen::readShared(const Rectangle& area, uint8_t* frame, uint32_t frameStride) {
    const Bands bands = bandsFor(area.width, area.height);
    const uint32_t sourceStride = 4u * area.width;
    xcb_shm_get_image_cookie_t cookies[kMaxBands];
    for (uint32_t band = 0; band < bands.count; ++band) {
        const uint32_t first = band * bands.rows;
        const uint32_t rows = std::min(bands.rows, area.height - first);
        // Each band lands at its own offset, first * sourceStride, so no two bands overlap in the
        // segment.
        cookies[band] =
            xcb_shm_get_image(connection_, root_, area.x, static_cast<int16_t>(area.y + first),
                              area.width, static_cast<uint16_t>(rows), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, first * sourceStride);
    }
    xcb_flush(connection_);
    bool complete = true;
    for (uint32_t band = 0; band < bands.count; ++band) {
        const uint32_t first = band * bands.rows;
        const uint32_t rows = std::min(bands.rows, area.height - first);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(connection_, cookies[band], &error));
        // The error is freed whether or not one was set.
        std::free(error);
        // A band that is missing, has another depth or is too short is skipped, leaving those
        // frame rows as they were. The remaining replies are still read, so every cookie is
        // consumed.
        if (!reply || reply->depth != rootDepth_ || reply->size < rows * sourceStride) {
            complete = false;
            continue;
        }
        // The frame is bottom-up. Example: with height 1080, the band starting at row 0 with 68
        // rows goes to frame rows 1012 to 1079.
        copyBgrxPicture(segmentPixels_ + static_cast<size_t>(first) * sourceStride, sourceStride,
                        area.width, rows,
                        frame + static_cast<size_t>(area.height - first - rows) * frameStride,
                        frameStride);
    }
    return complete;
}

bool X11Screen::readWithGetImage(const Rectangle& area, uint8_t* frame, uint32_t frameStride) {
    const Bands bands = bandsFor(area.width, area.height);
    const uint32_t sourceStride = 4u * area.width;
    xcb_get_image_cookie_t cookies[kMaxBands];
    for (uint32_t band = 0; band < bands.count; ++band) {
        const uint32_t first = band * bands.rows;
        const uint32_t rows = std::min(bands.rows, area.height - first);
        cookies[band] = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, area.x,
                                      static_cast<int16_t>(area.y + first), area.width,
                                      static_cast<uint16_t>(rows), ~0u);
    }
    xcb_flush(connection_);
    bool complete = true;
    for (uint32_t band = 0; band < bands.count; ++band) {
        const uint32_t first = band * bands.rows;
        const uint32_t rows = std::min(bands.rows, area.height - first);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection_, cookies[band], &error));
        std::free(error);
        // The data length is in bytes and is compared with the bytes the band needs.
        if (!reply || reply->depth != rootDepth_ ||
            static_cast<uint32_t>(xcb_get_image_data_length(reply.get())) < rows * sourceStride) {
            complete = false;
            continue;
        }
        copyBgrxPicture(xcb_get_image_data(reply.get()), sourceStride, area.width, rows,
                        frame + static_cast<size_t>(area.height - first - rows) * frameStride,
                        frameStride);
    }
    return complete;
}

void X11Screen::reportOnce(const char* line) {
    // The flag is cleared only by a grab that writes the whole frame.
    if (problemReported_) return;
    std::fprintf(stderr, "%s\n", line);
    problemReported_ = true;
}
