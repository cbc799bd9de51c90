// The desktop program's own costs, through its own code paths with fake
// picture sources and a real local server that reads everything:
//   - a whole frame tick (capture copy, render, hand-over, preview refresh)
//     for a 640 x 480 camera with preview and a 1920 x 1080 screen;
//   - the preview refresh alone, copied over the pane's lines or replacing
//     the whole text;
//   - start-up to a shown window, and closing with a connection open.
// Runs on the display it is given (DISPLAY, e.g. under Xvfb), offscreen when
// there is none.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include "app/main_window.h"
#include "app/preview_pane.h"
#include "app/program.h"
#include "app/ui_flags.h"
#include "tests/app/fake_sources.h"
#include "tests/client/test_server.h"
#include "tests/store/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Condition>
bool pumpUntil(Condition condition, int timeoutMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A server on 127.0.0.1 that takes one connection and reads it to the end.
struct SinkServer {
    TestServer server;
    std::thread reader;
    SinkServer() {
        reader = std::thread([this] {
            if (server.accept(20000)) server.waitPeerClosed(600000);
        });
    }
    ~SinkServer() { reader.join(); }
};

// One running program, connected to a sink server.
struct ConnectedProgram {
    TempDir folder;
    SinkServer sink;
    std::unique_ptr<Program> program = std::make_unique<Program>();
    bool ok = false;

    ConnectedProgram(CameraSource* camera, ScreenSource* screen) {
        if (Program::start(program.get(),
                           ProgramParts{camera, screen, folder.path, {20, nullptr}}) != 0) {
            return;
        }
        MainWindow* window = program->window;
        window->urlBox->setEditText(QString::fromStdString(sink.server.url()));
        window->connectButton->click();
        ok = pumpUntil([&] { return AppContext::testFlags(&program->context, Connected); });
    }
    ~ConnectedProgram() {
        if (program->window) Program::finish(program.get());
    }
    bool outboxEmpty() {
        std::lock_guard<std::mutex> hold(program->client.outboxLock);
        return program->client.outbox.length == 0;
    }
};

// Ticks as the timer would fire them, but back to back; before each one the
// previous frame has left the queue, so every hand-over is a taken one.
void runTicks(benchmark::State& state, ConnectedProgram* running) {
    MainWindow* window = running->program->window;
    window->onFrameTick();  // the camera starts, every buffer grows
    for (auto _ : state) {
        state.PauseTiming();
        while (!running->outboxEmpty()) std::this_thread::yield();
        state.ResumeTiming();
        window->onFrameTick();
    }
    state.counters["grid_columns"] = window->renderer.gridColumns;
    state.counters["grid_rows"] = window->renderer.gridRows;
}

void BM_CameraTickWithPreview(benchmark::State& state) {
    FakeCamera camera(640, 480, 32);  // 29 MB of frames: read from memory
    ConnectedProgram running(&camera, nullptr);
    if (!running.ok) return state.SkipWithError("no connection");
    running.program->context.cameraDemand.store(1);
    MainWindow* window = running.program->window;
    window->uiFlags = UiFlag::Preview | UiFlag::Camera;
    runTicks(state, &running);
}
BENCHMARK(BM_CameraTickWithPreview)->Unit(benchmark::kMicrosecond);

void BM_ScreenTick(benchmark::State& state) {
    FakeScreen screen(1920, 1080, 12);  // 75 MB of frames
    ConnectedProgram running(nullptr, &screen);
    if (!running.ok) return state.SkipWithError("no connection");
    running.program->window->uiFlags = UiFlag::Screen;
    runTicks(state, &running);
}
BENCHMARK(BM_ScreenTick)->Unit(benchmark::kMicrosecond);

// The preview refresh alone: two rendered 640 x 480 pictures in turn.
void previewRefresh(benchmark::State& state, bool copyOver) {
    FakeCamera camera(640, 480, 2);
    TempDir folder;
    Program program;
    Program::start(&program, ProgramParts{&camera, nullptr, folder.path, {20, nullptr}});
    MainWindow* window = program.window;
    TextArtRenderer* renderer = &window->renderer;
    camera.start(renderer, &program.context);
    std::vector<char16_t> pictures[2];
    uint32_t bytes = 0;
    for (auto& picture : pictures) {
        camera.grab(renderer, &program.context);
        TextArtRenderer::render(renderer, &bytes);
        picture.assign(renderer->previewText + 1, renderer->previewText + 1 + bytes / 2 + 1);
    }
    const uint32_t rows = renderer->gridRows, columns = renderer->gridColumns;
    PreviewPane* pane = window->previewEdit;
    pane->showText(pictures[0].data(), previewTextUnits(rows, columns));
    size_t next = 1;
    for (auto _ : state) {
        if (copyOver) {
            pane->showPreview(pictures[next].data(), bytes, rows, columns);
        } else {
            pane->showText(pictures[next].data(), previewTextUnits(rows, columns));
        }
        next ^= 1;
    }
    // The pane paints what changed when the event loop runs.
    QCoreApplication::processEvents();
    Program::finish(&program);
}
void BM_PreviewCopyOver(benchmark::State& state) {
    previewRefresh(state, true);
}
void BM_PreviewReplaceWholeText(benchmark::State& state) {
    previewRefresh(state, false);
}
BENCHMARK(BM_PreviewCopyOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewReplaceWholeText)->Unit(benchmark::kMicrosecond);

// From nothing to a window the display shows: the context and the database,
// the client's thread, the glyph ramp, the window, its stored lists. The
// Qt application itself exists already (see main).
void BM_StartupToShownWindow(benchmark::State& state) {
    TempDir folder;
    for (auto _ : state) {
        Program program;
        const auto start = Clock::now();
        Program::start(&program, ProgramParts{nullptr, nullptr, folder.path, {3000, nullptr}});
        pumpUntil([&] {
            return program.window->windowHandle() && program.window->windowHandle()->isExposed();
        });
        state.SetIterationTime(secondsSince(start));
        Program::finish(&program);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StartupToShownWindow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The user closes the window while streaming: close sequence (lists saved),
// then the whole teardown with the client's thread joined.
void BM_CloseWithOpenConnection(benchmark::State& state) {
    for (auto _ : state) {
        ConnectedProgram running(nullptr, nullptr);
        if (!running.ok) return state.SkipWithError("no connection");
        const auto start = Clock::now();
        running.program->window->close();
        Program::finish(running.program.get());
        state.SetIterationTime(secondsSince(start));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_CloseWithOpenConnection)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The real program as a user starts it: from exec to the main window mapped
// on the display, then closed as a window manager closes it (the
// WM_DELETE_WINDOW message), to the process's exit. Needs an X display.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// The first top-level window mapped from now on, or 0 after the deadline.
xcb_window_t waitForMappedWindow(xcb_connection_t* connection, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        xcb_window_t mapped = 0;
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect) mapped = map->window;
        }
        std::free(event);
        if (mapped) return mapped;
    }
    return 0;
}

void BM_ProgramStartAndClose(benchmark::State& state) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return state.SkipWithError("needs an X display (DISPLAY)");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    double closeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(SORREL_EXECUTABLE, SORREL_EXECUTABLE, static_cast<char*>(nullptr));
            _exit(127);
        }
        const xcb_window_t window = waitForMappedWindow(connection, 10000);
        state.SetIterationTime(secondsSince(start));
        if (!window) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            state.SkipWithError("no window was mapped");
            break;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        const auto closing = Clock::now();
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        int status = 0;
        waitpid(child, &status, 0);
        closeSeconds += secondsSince(closing);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not exit with 0");
            break;
        }
    }
    state.counters["close_to_exit_ms"] =
        1000 * closeSeconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    xcb_disconnect(connection);
}
BENCHMARK(BM_ProgramStartAndClose)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const auto start = Clock::now();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    std::fprintf(stderr, "platform %s; QApplication built in %.1f ms\n",
                 QGuiApplication::platformName().toUtf8().constData(), secondsSince(start) * 1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
