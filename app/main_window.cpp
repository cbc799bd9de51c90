// Creation, layout, painting and the close sequence of the main window.
// What the controls do is in commands.cpp; the frame tick in frame_ticker.cpp.
#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <algorithm>
#include <cassert>

#include "app/app_context.h"
#include "app/message_list.h"
#include "app/preview_pane.h"
#include "app/status_receiver.h"
#include "app/tray_icon.h"
#include "app/url_rules.h"
#include "capture/frame_source.h"
#include "render/qt/preview_font.h"
#include "store/app_store.h"

namespace {

QString fromUtf16(const char16_t* text) {
    return QString::fromUtf16(text);
}

void place(QWidget* control, const ControlRect& at) {
    control->setGeometry(at.x, at.y, at.width, at.height);
}

}  // namespace

MainWindow::MainWindow(const MainWindowParts& parts)
    : QWidget(nullptr),
      context(parts.context),
      client(parts.client),
      camera(parts.camera),
      screen(parts.screen),
      statusReceiver(parts.statusReceiver),
      trayIcon(nullptr),
      statusText(nullptr),
      timerId(0),
      uiFlags(0),
      alternation(0) {
    assert(parts.previewFont && parts.statusReceiver);
    const GlyphRasterizer rasterizer = PreviewFont::rasterizer(parts.previewFont);
    TextArtRenderer::init(&renderer, &rasterizer);

    setWindowTitle(fromUtf16(kMainWindowTitle));
    resize(kMainWindowWidth, kMainWindowHeight);
    buildControls(parts.previewFont);
    connectCommands();

    trayIcon = new TrayIcon(this);
    connect(trayIcon, &TrayIcon::aboutRequested, this, &MainWindow::showAbout);
    connect(trayIcon, &TrayIcon::quitRequested, this, &QWidget::close);

    // From here on the stream client's reports reach this window.
    statusReceiver->attach(this);
    context->mainWindow.store(statusReceiver, std::memory_order_release);

    loadStoredLists();
    timerId = startTimer(kFrameTickMs);
}

MainWindow::~MainWindow() {
    shutDown();
}

void MainWindow::buildControls(PreviewFont* previewFont) {
    urlBox = new QComboBox(this);
    urlBox->setEditable(true);
    // The history is ours: the box inserts nothing and completes nothing.
    urlBox->setInsertPolicy(QComboBox::NoInsert);
    urlBox->setCompleter(nullptr);
    urlBox->setMaxVisibleItems(kUrlBoxVisibleEntries);
    urlBox->lineEdit()->setMaxLength(static_cast<int>(kUrlLimitUnits - 1));

    // The pane shows the picture in the very font its glyphs were measured on.
    previewEdit = new PreviewPane(this);
    previewEdit->setFont(previewFont->font);

    connectButton = new QPushButton(fromUtf16(u"连接"), this);
    previewButton = new QPushButton(fromUtf16(u"预览"), this);
    cameraBox = new QCheckBox(fromUtf16(u"摄像头"), this);
    screenBox = new QCheckBox(fromUtf16(u"屏幕"), this);
    awayBox = new QCheckBox(fromUtf16(u"离开"), this);
    messageList = new MessageList(context, this);

    urlBox->setEditText(fromUtf16(kDefaultServerUrl));
    applyLayout(layoutMainWindow(width(), height()));
}

void MainWindow::connectCommands() {
    connect(urlBox->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::submitUrlBox);
    connect(connectButton, &QPushButton::clicked, this, &MainWindow::onConnectClicked);
    connect(previewButton, &QPushButton::clicked, this, &MainWindow::onPreviewClicked);
    connect(cameraBox, &QCheckBox::clicked, this, &MainWindow::onCameraClicked);
    connect(screenBox, &QCheckBox::clicked, this, &MainWindow::onScreenClicked);
    connect(awayBox, &QCheckBox::clicked, this, &MainWindow::onAwayClicked);
    // Help is where a desktop user presses for it; the window's and the
    // tray's context menus offer it too.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &MainWindow::showAbout);
}

// The stored history fills the drop-down in stored order; the edit text
// stays the preset URL whatever the history holds.
void MainWindow::loadStoredLists() {
    StringList urls;
    StringList messages;
    loadAppLists(context, &urls, &messages);
    const QString editText = urlBox->currentText();
    for (const std::u16string& url : urls) {
        urlBox->addItem(QString::fromUtf16(url.data(), static_cast<qsizetype>(url.size())));
    }
    urlBox->setEditText(editText);
    messageList->loadTexts(messages);
}

void MainWindow::applyLayout(const MainLayout& layout) {
    place(urlBox, layout.urlBox);
    place(previewEdit, layout.previewEdit);
    place(connectButton, layout.connectButton);
    place(previewButton, layout.previewButton);
    place(cameraBox, layout.cameraBox);
    place(screenBox, layout.screenBox);
    place(awayBox, layout.awayBox);
    place(messageList, layout.messageList);
}

void MainWindow::placeOnScreen() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    // The outer size counts the frame the window manager puts around us;
    // before the window is shown that frame is not known, so the first
    // placement sizes the client area and a second one, once shown,
    // corrects for the frame.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    resize(kMainWindowWidth - frame.left() - frame.right(),
           kMainWindowHeight - frame.top() - frame.bottom());
    const QRect screenArea = primary->geometry();
    // On a screen smaller than the window the title bar stays reachable.
    move(screenArea.x() + std::max(0, (screenArea.width() - kMainWindowWidth) / 2),
         screenArea.y() + std::max(0, (screenArea.height() - kMainWindowHeight) / 2));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout(layoutMainWindow(width(), height()));
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!statusText) return;
    QPainter painter(this);
    painter.setPen(Qt::black);
    const QRect line(kStatusX, height() - kStatusRise, width() - kStatusX, kStatusRise);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, statusLine);
}

void MainWindow::showStatus(bool connected, const char16_t* text) {
    connectButton->setText(fromUtf16(connected ? u"断开" : u"连接"));
    statusText = text;
    // Read once, as it arrives: the worker rewrites its buffers at later
    // reports, and painting happens at any time.
    statusLine = fromUtf16(text);
    update(0, height() - kStatusStripHeight, width(), kStatusStripHeight);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(fromUtf16(u"关于(&A)"), this, &MainWindow::showAbout);
    menu.addSeparator();
    menu.addAction(fromUtf16(u"退出(&X)"), this, &QWidget::close);
    menu.exec(event->globalPos());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const bool first = !shutDownDone;
    shutDown();
    event->accept();
    if (first) emit closed();
}

void MainWindow::shutDown() {
    if (shutDownDone) return;
    shutDownDone = true;
    // Close: the tray icon goes, the camera stops, and the stream client
    // reports nothing more here.
    if (trayIcon) trayIcon->remove();
    if (camera && camera->running()) camera->stop();
    context->mainWindow.store(nullptr, std::memory_order_release);
    statusReceiver->detach();

    // Destroy: the lists that changed are saved, most recent URL first.
    StringList urls;
    for (int i = 0; i < urlBox->count(); ++i) urls.push_back(urlBox->itemText(i).toStdU16String());
    saveAppLists(context, urls, messageList->texts());
    if (timerId != 0) killTimer(timerId);
    timerId = 0;
}
