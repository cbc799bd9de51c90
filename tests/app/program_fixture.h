// The whole program in the test process: context, database in a temporary
// folder, stream client and main window, with fake picture sources and a
// fast connection timer, against a real server on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "tests/app/fake_sources.h"
#include "tests/client/test_server.h"
#include "tests/store/temp_dir.h"

// Runs the event loop until condition holds; false on time-out.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

inline void pumpFor(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

inline std::string payloadBytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { startProgram(); }
    void TearDown() override {
        if (program) {
            EXPECT_EQ(Program::finish(program.get()), 0);
        }
    }

    void startProgram() { startProgramIn(folder.path); }
    void startProgramIn(const std::string& databaseDirectory) {
        program = std::make_unique<Program>();
        ASSERT_EQ(Program::start(program.get(),
                                 ProgramParts{&camera, &screen, databaseDirectory, {20, nullptr}}),
                  0);
        window = program->window;
    }
    int finishProgram() {
        const int code = Program::finish(program.get());
        program.reset();
        window = nullptr;
        return code;
    }

    AppContext* context() { return &program->context; }
    QString buttonText() const { return window->connectButton->text(); }

    // Types url into the URL box and clicks the connect button; the server
    // takes the connection and reads the opening request.
    void connectTo(const std::string& url) {
        setUrlText(url);
        window->connectButton->click();
        ASSERT_TRUE(server.accept());
        std::string head, body;
        ASSERT_TRUE(server.readRequest(&head, &body));
        ASSERT_TRUE(pumpUntil([&] { return window->statusText != nullptr; }));
        ASSERT_TRUE(AppContext::testFlags(context(), Connected));
    }
    void setUrlText(const std::string& url) {
        window->urlBox->setEditText(QString::fromStdString(url));
    }

    // The body of the next request the server reads.
    std::string nextBody() {
        std::string head, body;
        EXPECT_TRUE(server.readRequest(&head, &body));
        return body;
    }

    TempDir folder;
    FakeCamera camera;
    FakeScreen screen;
    TestServer server;
    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
};
