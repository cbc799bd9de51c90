// The main window "灯塔纸船": the URL box with its history, the connect and
// preview buttons, the camera, screen and away check boxes, the preview
// pane and the list of away messages, with the connection status painted
// at the bottom. It holds the state the frame tick and the commands share:
// the renderer (by value), the user's switches and the tick's alternation.
//
// User-interface thread only; the stream client reaches it through the
// StatusReceiver.
#pragma once

#include <QWidget>
#include <cstdint>

#include "app/main_layout.h"
#include "render/text_art_renderer.h"

struct AppContext;
struct PreviewFont;
struct StreamClient;
class CameraSource;
class ScreenSource;
class StatusReceiver;
class PreviewPane;
class QCheckBox;
class QComboBox;
class QPushButton;
class MessageList;
class TrayIcon;

inline constexpr char16_t kMainWindowTitle[] = u"灯塔纸船";
inline constexpr int kMainWindowWidth = 720;
inline constexpr int kMainWindowHeight = 580;
inline constexpr int kFrameTickMs = 100;
inline constexpr int kUrlBoxVisibleEntries = 20;

struct MainWindowParts {
    AppContext* context;
    StreamClient* client;
    PreviewFont* previewFont;  // the glyph ramp is measured on it; the pane shows it
    CameraSource* camera;      // may be null: no camera
    ScreenSource* screen;      // may be null: no screen
    StatusReceiver* statusReceiver;
};

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // The creation sequence: prepares the renderer, builds the controls,
    // publishes the window for status reports, loads the stored lists and
    // starts the frame timer.
    explicit MainWindow(const MainWindowParts& parts);
    ~MainWindow() override;

    // Outer size 720 x 580 in the middle of the primary screen.
    void placeOnScreen();
    // The close and destroy sequences, once: stops the camera, detaches the
    // window from status reports, saves the lists that changed and stops
    // the timer. Runs on the user's close; the program calls it again at
    // exit in case the window was never closed.
    void shutDown();
    bool isShutDown() const { return shutDownDone; }

    // One 100 ms tick of the pipeline: capture, render, hand over, preview.
    void onFrameTick();
    // A report from the stream client.
    void showStatus(bool connected, const char16_t* text);

    AppContext* context;
    StreamClient* client;
    TextArtRenderer renderer;
    CameraSource* camera;
    ScreenSource* screen;
    StatusReceiver* statusReceiver;

    QComboBox* urlBox;
    PreviewPane* previewEdit;
    QPushButton* connectButton;
    QPushButton* previewButton;
    QCheckBox* cameraBox;
    QCheckBox* screenBox;
    QCheckBox* awayBox;
    MessageList* messageList;
    TrayIcon* trayIcon;

    const char16_t* statusText;  // one of the context's status texts; null until the first report
    QString statusLine;          // what is painted: statusText as it was reported
    int timerId;
    uint8_t uiFlags;
    uint8_t alternation;

  signals:
    // The window has been closed and its lists saved: the program may end.
    void closed();

  public slots:
    // The commands: what each control does when the user works it.
    void submitUrlBox();
    void onConnectClicked();
    void onPreviewClicked();
    void onCameraClicked(bool checked);
    void onScreenClicked(bool checked);
    void onAwayClicked(bool checked);
    void showAbout();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void buildControls(PreviewFont* previewFont);
    void connectCommands();
    void loadStoredLists();
    void applyLayout(const MainLayout& layout);
    void startCamera();
    void setUiFlag(uint8_t bit, bool on);

    bool shutDownDone = false;
};
