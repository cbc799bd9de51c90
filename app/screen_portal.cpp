/*
 * Drives the screen-cast portal conversation as a chain of asynchronous D-Bus calls on the event
 * loop. open() sends CreateSession, and each Response that onResponse receives sends the next
 * call: SelectSources, then Start. After Start, openRemote asks for the PipeWire descriptor, and
 * the state becomes Ready. request() builds the Request object path and subscribes to it before
 * calling, and unsubscribeRequest drops that subscription once an answer arrives. open, end and
 * close each bump generation_, so replies to calls made under an older value are discarded. end()
 * and close() share the teardown: end leaves the state Ended, while close returns it to Idle and
 * also drops an unclaimed descriptor.
 */
#include "app/screen_portal.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <filesystem>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

constexpr uint kSourceMonitor = 1;
constexpr uint kCursorHidden = 1;
constexpr uint kPersistUntilRevoked = 2;

// The first stream's node in Start's "streams", a(ua{sv}); 0 when none.
uint32_t firstStreamNode(const QVariant& streams) {
    const QDBusArgument argument = streams.value<QDBusArgument>();
    uint32_t node = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint id = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> id >> properties;
        argument.endStructure();
        // Every entry is read so that endArray finds the array at its end. The first non-zero id
        // is kept, so a leading id of 0 is passed over.
        if (node == 0) node = id;
    }
    argument.endArray();
    return node;
}

}  // namespace

// Only an absolute XDG_STATE_HOME is used; a relative or unset one falls back to HOME. Example:
// "rel/dir" with home "/home/u" gives "/home/u/.local/state/sorrel/screen-restore-token".
std::string screenRestoreTokenPath(const char* xdgStateHome, const char* home) {
    if (xdgStateHome && xdgStateHome[0] == '/') {
        return std::string(xdgStateHome) + "/sorrel/screen-restore-token";
    }
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/sorrel/screen-restore-token";
    return {};
}

ScreenPortal::ScreenPortal(const QDBusConnection& bus, std::string tokenFile, QObject* parent)
    : QObject(parent), bus_(bus), tokenFile_(std::move(tokenFile)) {}

ScreenPortal::~ScreenPortal() {
    close();
}

void ScreenPortal::open() {
    // A conversation that is opening, Ready or Ended ignores a second open(); close() must bring
    // it back to Idle first.
    if (state_ != State::Idle) return;
    if (!bus_.isConnected()) {
        end(QStringLiteral("screen capture: no D-Bus session bus to reach the desktop portal"));
        return;
    }
    state_ = State::Opening;
    // A fresh generation marks this conversation's calls, so late replies to an earlier one are
    // dropped.
    ++generation_;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"),
                   QStringLiteral("sorrel%1").arg(++tokenCounter_));
    request(Step::CreateSession, QStringLiteral("CreateSession"), {}, options);
}

// The portal names the Request object after our unique bus name and the
// handle token we choose, so its Response can be subscribed to before the
// call: a fast portal could otherwise answer before we listen.
void ScreenPortal::request(Step step, const QString& method, QList<QVariant> arguments,
                           QVariantMap options) {
    const QString token = QStringLiteral("sorrel%1").arg(++tokenCounter_);
    QString sender = bus_.baseService().mid(1);  // ":1.42" -> "1_42"
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // This must match the path the portal builds from the sender and the token, or the Response
    // would never be delivered here.
    requestPath_ =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    step_ = step;
    bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kScreenCast, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The lambda compares this copy with generation_, so a reply that arrives after close() or
    // end() does nothing.
    const uint32_t generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, method](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (generation != generation_ || state_ != State::Opening) return;
                // Only a failed call is handled here. A successful one just returns the Request
                // path, and the real answer comes through onResponse.
                if (finished->isError()) {
                    end(QStringLiteral("screen capture: the desktop portal's %1 failed: %2")
                            .arg(method, finished->error().message()));
                }
            });
}

void ScreenPortal::onResponse(uint code, const QVariantMap& results) {
    if (state_ != State::Opening) return;
    // step_ is copied first because unsubscribeRequest resets it to None.
    const Step step = step_;
    unsubscribeRequest();
    // Code 1 is read as the user's refusal. Any other non-zero code ends the conversation, and the
    // code goes into the message.
    if (code == 1) {
        end(QStringLiteral("screen capture: screen sharing was refused"));
        return;
    }
    if (code != 0) {
        end(QStringLiteral("screen capture: the desktop portal ended screen sharing (code %1)")
                .arg(code));
        return;
    }
    switch (step) {
        case Step::CreateSession: {
            // The later calls and the Closed subscription all name this handle, so without it the
            // conversation cannot go on.
            sessionPath_ = results.value(QStringLiteral("session_handle")).toString();
            if (sessionPath_.isEmpty()) {
                end(QStringLiteral("screen capture: the desktop portal gave no session"));
                return;
            }
            bus_.connect(kService, sessionPath_, kSession, QStringLiteral("Closed"), this,
                         SLOT(onSessionClosed(QVariantMap)));
            QVariantMap options;
            options.insert(QStringLiteral("types"), kSourceMonitor);
            options.insert(QStringLiteral("multiple"), false);
            options.insert(QStringLiteral("cursor_mode"), kCursorHidden);
            options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            const QString token = readToken();
            // With no stored token the portal asks the user; with one it may restore the earlier
            // choice.
            if (!token.isEmpty()) options.insert(QStringLiteral("restore_token"), token);
            request(Step::SelectSources, QStringLiteral("SelectSources"),
                    {QVariant::fromValue(QDBusObjectPath(sessionPath_))}, options);
            return;
        }
        case Step::SelectSources:
            request(Step::Start, QStringLiteral("Start"),
                    {QVariant::fromValue(QDBusObjectPath(sessionPath_)), QString()}, {});
            return;
        case Step::Start: {
            const QString token = results.value(QStringLiteral("restore_token")).toString();
            // A new token replaces the stored one even when no stream follows.
            if (!token.isEmpty()) writeToken(token);
            nodeId_ = firstStreamNode(results.value(QStringLiteral("streams")));
            if (nodeId_ == 0) {
                end(QStringLiteral("screen capture: the desktop portal shared no screen"));
                return;
            }
            openRemote();
            return;
        }
        case Step::None:
            return;
    }
}

// This is the one call answered directly rather than through a Request: its reply carries the
// descriptor.
void ScreenPortal::openRemote() {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kScreenCast,
                                                       QStringLiteral("OpenPipeWireRemote"));
    call.setArguments({QVariant::fromValue(QDBusObjectPath(sessionPath_)), QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const uint32_t generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (generation != generation_ || state_ != State::Opening) return;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                // dup gives a descriptor that outlives the reply object. A failed call or a failed
                // dup both leave fd at -1.
                const int fd = reply.isError() ? -1 : ::dup(reply.value().fileDescriptor());
                if (fd < 0) {
                    end(QStringLiteral("screen capture: the desktop portal gave no PipeWire "
                                       "connection: %1")
                            .arg(reply.error().message()));
                    return;
                }
                fd_ = fd;
                state_ = State::Ready;
            });
}

void ScreenPortal::onSessionClosed(const QVariantMap&) {
    if (state_ == State::Ended || state_ == State::Idle) return;
    sessionPath_.clear();  // nothing left to close
    end(QStringLiteral("screen capture: the desktop ended screen sharing"));
}

bool ScreenPortal::takeRemote(int* fd, uint32_t* nodeId) {
    // Clearing fd_ moves ownership to the caller. close() then has nothing to close, and a second
    // call returns false even though the state stays Ready.
    if (state_ != State::Ready || fd_ < 0) return false;
    *fd = fd_;
    *nodeId = nodeId_;
    fd_ = -1;
    return true;
}

// The conversation is over; a session the portal still holds is closed.
void ScreenPortal::end(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    unsubscribeRequest();
    closeSession();
    // The bump comes after the teardown, so any reply still pending for this conversation is
    // ignored. The state stays Ended until close().
    ++generation_;
    state_ = State::Ended;
}

// The destructor calls this too. Unlike end(), it prints nothing, releases an untaken descriptor
// and allows a new open().
void ScreenPortal::close() {
    unsubscribeRequest();
    closeSession();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    nodeId_ = 0;
    ++generation_;
    state_ = State::Idle;
}

void ScreenPortal::closeSession() {
    if (!sessionPath_.isEmpty()) {
        // The subscription is dropped before Close, so a Closed signal sent in answer does not
        // reach onSessionClosed. The Close reply is not awaited.
        bus_.disconnect(kService, sessionPath_, kSession, QStringLiteral("Closed"), this,
                        SLOT(onSessionClosed(QVariantMap)));
        bus_.asyncCall(QDBusMessage::createMethodCall(kService, sessionPath_, kSession,
                                                      QStringLiteral("Close")));
        sessionPath_.clear();
    }
}

void ScreenPortal::unsubscribeRequest() {
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    requestPath_.clear();
    step_ = Step::None;
}

QString ScreenPortal::readToken() const {
    QFile file(QString::fromStdString(tokenFile_));
    // An empty path or an unreadable file yields no token, and the portal then asks the user
    // again.
    if (tokenFile_.empty() || !file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

void ScreenPortal::writeToken(const QString& token) const {
    if (tokenFile_.empty()) return;
    std::error_code ignored;
    // Errors are ignored here: a missing folder makes the open below fail, and the write is
    // skipped.
    std::filesystem::create_directories(std::filesystem::path(tokenFile_).parent_path(), ignored);
    QSaveFile file(QString::fromStdString(tokenFile_));
    if (!file.open(QIODevice::WriteOnly)) return;
    // The token lets the screen be shared again without asking: ours alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(token.toUtf8());
    // QSaveFile writes to a temporary file, and commit() replaces the old token only when
    // everything succeeded.
    file.commit();
}
