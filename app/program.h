// The program's three long-lived objects and the order they are built and
// taken down in: the context (with the database), the stream client with its
// worker thread, and the main window with its renderer. The status receiver
// is built before the client and goes after it, so that whatever the worker
// posts always has somewhere to land.
#pragma once

#include <string>

#include "app/app_context.h"
#include "app/status_receiver.h"
#include "client/stream_client.h"
#include "render/qt/preview_font.h"

class CameraSource;
class ScreenSource;
class MainWindow;

struct ProgramParts {
    CameraSource* camera;
    ScreenSource* screen;
    // Where the "database" folder goes; empty: beside the executable.
    std::string databaseDirectory;
    StreamClientConfig clientConfig;
};

struct Program {
    AppContext context;
    StatusReceiver statusReceiver;
    StreamClient client;
    PreviewFont previewFont;
    MainWindow* window = nullptr;

    // Builds everything and shows the main window. A QApplication must
    // exist. Returns 0, or -1 when the context could not be made (nothing
    // is then held).
    static int start(Program* program, const ProgramParts& parts);
    // Runs the window's close sequence if the user's close did not, then
    // takes everything down: the renderer, the window, the client (its
    // thread joined), the database and the context. Returns 0.
    static int finish(Program* program);
};
