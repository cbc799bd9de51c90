// What the user's controls do: the URL box's Enter and the connect button
// submit the URL or end the connection; the preview button and the three
// check boxes set the switches the frame tick reads; setting the away box
// sends the selected message.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/about_window.h"
#include "app/app_context.h"
#include "app/main_window.h"
#include "app/message_list.h"
#include "app/payloads.h"
#include "app/ui_flags.h"
#include "app/url_rules.h"
#include "client/stream_client.h"

void MainWindow::submitUrlBox() {
    std::u16string editText = urlBox->currentText().toStdU16String();
    StringList history;
    history.reserve(static_cast<size_t>(urlBox->count()));
    for (int i = 0; i < urlBox->count(); ++i) {
        history.push_back(urlBox->itemText(i).toStdU16String());
    }
    const UrlSubmission result = submitUrl(context, &editText, &history);
    const QString shown =
        QString::fromUtf16(editText.data(), static_cast<qsizetype>(editText.size()));
    if (result.historyChanged) {
        // Rebuilding the items moves the box's current text: put it back.
        urlBox->clear();
        for (const std::u16string& url : history) {
            urlBox->addItem(QString::fromUtf16(url.data(), static_cast<qsizetype>(url.size())));
        }
        urlBox->setEditText(shown);
    } else if (result.prefixRemoved) {
        urlBox->setEditText(shown);
    }
}

void MainWindow::onConnectClicked() {
    const uint8_t flags = context->flags.load(std::memory_order_acquire);
    switch (decideConnectClick(flags)) {
        case ConnectClick::Disconnect: {
            // The client sends it and closes; its report turns the button
            // back into "连接".
            uint8_t payload[kDisconnectPayloadLength];
            const uint32_t length = buildDisconnectPayload(payload);
            StreamClient::queuePayload(context, client, payload, length);
            break;
        }
        case ConnectClick::Wait:
            break;
        case ConnectClick::Submit:
            submitUrlBox();
            if (AppContext::testFlags(context, ConnectWanted | Connected)) {
                connectButton->setText(QString::fromUtf16(u"断开"));
            }
            break;
    }
}

void MainWindow::setUiFlag(uint8_t bit, bool on) {
    uiFlags = static_cast<uint8_t>(on ? (uiFlags | bit) : (uiFlags & ~bit));
}

void MainWindow::onPreviewClicked() {
    setUiFlag(UiFlag::Preview, !(uiFlags & UiFlag::Preview));
    previewButton->setText(QString::fromUtf16((uiFlags & UiFlag::Preview) ? u"停止预览" : u"预览"));
}

// The check boxes tick themselves; the switch follows the box's state so the
// two cannot drift apart.
void MainWindow::onCameraClicked(bool checked) {
    setUiFlag(UiFlag::Camera, checked);
}

void MainWindow::onScreenClicked(bool checked) {
    setUiFlag(UiFlag::Screen, checked);
}

void MainWindow::onAwayClicked(bool checked) {
    setUiFlag(UiFlag::Away, checked);
    if (!checked) return;  // frames resume at the next tick
    // The full text of the selected message, not its shortened display.
    const std::u16string selected = messageList->selectedFullText();
    uint8_t payload[kAwayPayloadCapacity];
    const uint32_t length = buildAwayPayload(selected.c_str(), payload);
    StreamClient::queuePayload(context, client, payload, length);
}

void MainWindow::showAbout() {
    showAboutDialog(this);
}
