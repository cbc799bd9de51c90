// Until the desktop window exists the program renders a generated picture
// with the real preview font and prints what would be streamed.
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "app/app_context.h"
#include "app/demo_picture.h"
#include "render/qt/preview_font.h"
#include "render/text_art_renderer.h"
#include "store/app_store.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);

    AppContext context;
    if (AppContext::init(&context) != 0) {
        std::fprintf(stderr, "sorrel: out of memory at start-up\n");
        return 1;
    }
    openAppDatabase(&context);
    PreviewFont font;
    PreviewFont::init(&font);
    const GlyphRasterizer rasterizer = PreviewFont::rasterizer(&font);
    static TextArtRenderer renderer;
    TextArtRenderer::init(&renderer, &rasterizer);

    std::printf("font %s, cell %ux%u, ramp of %u glyphs: %s\n",
                font.font.family().toUtf8().constData(), renderer.cellWidth, renderer.cellHeight,
                renderer.ramp.length,
                QString::fromUtf16(renderer.ramp.entries).toUtf8().constData());

    const uint32_t width = 640, height = 480;
    TextArtRenderer::setFrameSize(&renderer, &context, width, height);
    if (renderer.framePixels) paintDemoPicture(renderer.framePixels, width, height, 0);
    uint32_t previewLength = 0;
    const uint32_t htmlLength = TextArtRenderer::render(&renderer, &previewLength);
    std::printf(
        "frame %ux%u -> grid %ux%u, HTML fragment %u bytes (payload %u), preview %u bytes\n", width,
        height, renderer.gridColumns, renderer.gridRows, htmlLength, htmlLength + 2, previewLength);

    const QString preview = QString::fromUtf16(renderer.previewText + 1);
    const QStringList rows = preview.split(QStringLiteral("\r\n"));
    for (qsizetype r = 0; r < rows.size(); r += 4)
        std::printf("%s\n", rows[r].toUtf8().constData());

    TextArtRenderer::destroy(&renderer, &context);
    PreviewFont::destroy(&font);
    closeAppDatabase(&context);
    AppContext::close(&context);
    return 0;
}
