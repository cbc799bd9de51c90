#include "app/program.h"

#include <cstdio>

#include "app/main_window.h"
#include "capture/frame_source.h"
#include "store/app_store.h"

int Program::start(Program* program, const ProgramParts& parts) {
    AppContext* context = &program->context;
    if (AppContext::init(context) != 0) return -1;
    if (parts.databaseDirectory.empty()) {
        openAppDatabase(context);
    } else {
        openAppDatabaseIn(context, parts.databaseDirectory);
    }
    if (StreamClient::init(context, &program->client, StatusSink{StatusReceiver::post},
                           parts.clientConfig) != 0) {
        // The window still works; it just never connects.
        std::fprintf(stderr, "sorrel: the network worker could not start\n");
    }
    PreviewFont::init(&program->previewFont);
    program->window =
        new MainWindow(MainWindowParts{context, &program->client, &program->previewFont,
                                       parts.camera, parts.screen, &program->statusReceiver});
    program->window->placeOnScreen();
    program->window->show();
    // Shown, the window knows the frame the window manager gave it.
    program->window->placeOnScreen();
    return 0;
}

int Program::finish(Program* program) {
    AppContext* context = &program->context;
    MainWindow* window = program->window;
    if (window) {
        window->shutDown();
        // The window's close ends a screen-cast session and its stream.
        if (window->screen) window->screen->stop();
        TextArtRenderer::destroy(&window->renderer, context);
        delete window;
        program->window = nullptr;
    }
    // No status report is posted from here on; one already posted lands in
    // the receiver, which has no window any more.
    context->mainWindow.store(nullptr, std::memory_order_release);
    StreamClient::stop(context, &program->client);
    PreviewFont::destroy(&program->previewFont);
    closeAppDatabase(context);
    AppContext::close(context);
    return 0;
}
