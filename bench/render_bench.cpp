// Per-frame cost of the renderer against the floor of a plain frame copy.
// Frames rotate through a pool larger than the last-level cache, so every
// render reads its frame from memory as a real capture would.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <atomic>
#include <cstring>
#include <vector>

#include "app/app_context.h"
#include "app/demo_picture.h"
#include "render/bitmap.h"
#include "render/qt/preview_font.h"
#include "render/text_art_renderer.h"
#include "render/yuy2.h"

namespace {

// Counts each allocation made through the context. countingAllocate bumps it, then forwards to
// heapAllocate.
std::atomic<int64_t> allocationCount{0};

void* countingAllocate(AppContext* context, uint32_t flags, uint32_t size) {
    allocationCount.fetch_add(1);
    return heapAllocate(context, flags, size);
}

// FramePool divides this by one frame's size to get its frame count.
constexpr int kPoolBytes = 96 << 20;

struct FramePool {
    std::vector<std::vector<uint8_t>> frames;
    FramePool(uint32_t width, uint32_t height) {
        // Frames use 24 bits a pixel, and the pool holds at least 4. If rowStride(640, 24) is
        // 1920, a frame takes 921,600 bytes and the pool holds 109. Each frame gets its own seed,
        // i * 37, so consecutive renders see different pictures.
        const size_t bytes = size_t(rowStride(width, 24)) * height;
        const size_t count = std::max<size_t>(4, kPoolBytes / bytes);
        frames.resize(count);
        for (size_t i = 0; i < count; ++i) {
            frames[i].resize(bytes);
            paintDemoPicture(frames[i].data(), width, height, uint32_t(i * 37));
        }
    }
};

// Shared by every render benchmark. main initializes both before any benchmark runs and destroys
// them afterwards.
TextArtRenderer renderer;
AppContext context;

void renderFrames(benchmark::State& state, bool withPreview) {
    const uint32_t width = uint32_t(state.range(0)), height = uint32_t(state.range(1));
    // The renderer is resized for each argument pair before its pool is built.
    TextArtRenderer::setFrameSize(&renderer, &context, width, height);
    FramePool pool(width, height);
    // Saved here and put back at the end, since the loop points the renderer at pool frames
    // instead of its own pixels.
    uint8_t* ownPixels = renderer.framePixels;
    uint32_t previewLength = 0;
    size_t next = 0;
    // One warm-up frame grows every buffer; from then on nothing allocates.
    renderer.framePixels = pool.frames[0].data();
    TextArtRenderer::render(&renderer, &previewLength);
    // Taken after the warm-up render, so the allocations counter covers only the timed loop.
    const int64_t allocationsBefore = allocationCount.load();
    for (auto _ : state) {
        renderer.framePixels = pool.frames[next].data();
        next = (next + 1) % pool.frames.size();
        benchmark::DoNotOptimize(
            TextArtRenderer::render(&renderer, withPreview ? &previewLength : nullptr));
    }
    state.counters["allocations"] = double(allocationCount.load() - allocationsBefore);
    // Packs the grid as columns × 1000 + rows, so 160 columns and 60 rows read 160060.
    state.counters["grid"] = renderer.gridColumns * 1000 + renderer.gridRows;
    renderer.framePixels = ownPixels;
    state.SetBytesProcessed(int64_t(state.iterations()) * rowStride(width, 24) * height);
}

void BM_Render(benchmark::State& state) {
    renderFrames(state, false);
}
void BM_RenderWithPreview(benchmark::State& state) {
    renderFrames(state, true);
}
BENCHMARK(BM_Render)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderWithPreview)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

// The floor: copying the frame once costs at least what reading it does.
void BM_FrameCopy(benchmark::State& state) {
    const uint32_t width = uint32_t(state.range(0)), height = uint32_t(state.range(1));
    FramePool pool(width, height);
    std::vector<uint8_t> target(pool.frames[0].size());
    size_t next = 0;
    for (auto _ : state) {
        std::memcpy(target.data(), pool.frames[next].data(), target.size());
        next = (next + 1) % pool.frames.size();
        // ClobberMemory keeps the copy from being dropped as a dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * target.size());
}
BENCHMARK(BM_FrameCopy)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_ConvertYuy2Frame(benchmark::State& state) {
    const uint32_t width = 640, height = 480;
    // The source uses 16 bits a pixel and the target 24. Each row is converted at its own stride
    // in both buffers.
    std::vector<uint8_t> source(rowStride(width, 16) * height);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 31 + (i >> 9));
    std::vector<uint8_t> target(rowStride(width, 24) * height);
    for (auto _ : state) {
        for (uint32_t row = 0; row < height; ++row) {
            convertYuy2Row(source.data() + row * rowStride(width, 16),
                           target.data() + row * rowStride(width, 24), rowStride(width, 16),
                           rowStride(width, 24));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertYuy2Frame)->Unit(benchmark::kMicrosecond);

// The start-up measurement: choose the font and build the ramp on it.
void BM_GlyphRampMeasure(benchmark::State& state) {
    // Each iteration builds and measures a fresh font and renderer, so the time covers both steps.
    for (auto _ : state) {
        PreviewFont font;
        PreviewFont::init(&font);
        const GlyphRasterizer rasterizer = PreviewFont::rasterizer(&font);
        TextArtRenderer measured;
        TextArtRenderer::init(&measured, &rasterizer);
        benchmark::DoNotOptimize(measured.ramp.length);
        PreviewFont::destroy(&font);
    }
}
BENCHMARK(BM_GlyphRampMeasure)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is built, so Qt runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The context gets the counting allocator before the renderer is built, so the renderer's
    // allocations are counted.
    AppContext::init(&context, countingAllocate, heapRelease);
    PreviewFont font;
    PreviewFont::init(&font);
    const GlyphRasterizer rasterizer = PreviewFont::rasterizer(&font);
    TextArtRenderer::init(&renderer, &rasterizer);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Teardown runs in the reverse order of setup.
    TextArtRenderer::destroy(&renderer, &context);
    PreviewFont::destroy(&font);
    AppContext::close(&context);
    return 0;
}
