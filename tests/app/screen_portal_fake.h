// A screen-cast portal played by the test on the private bus: the four
// calls the program makes, each Request answered through its Response
// signal, a Session object that can be closed from either side, and
// switches for a refusal or a portal that never answers.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>

struct PortalStream {
    uint node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalStream)

inline QDBusArgument& operator<<(QDBusArgument& argument, const PortalStream& stream) {
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PortalStream& stream) {
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

  public:
    bool closeCalled = false;

  public slots:
    void Close() { closeCalled = true; }
};

class FakeScreenCastPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")

  public:
    enum class Step { None, CreateSession, SelectSources, Start };

    // What the portal does.
    Step refuseAt = Step::None;     // answers this step with code 1
    Step neverAnswer = Step::None;  // leaves this step's Request unanswered
    uint node = 77;                 // the shared monitor's node
    QString newToken = "token-2";   // the restore token Start returns
    std::function<int()> remote;    // the fd OpenPipeWireRemote hands out

    // What the program asked.
    QVariantMap selectOptions;
    QString lastStep;
    FakeSession session;

    explicit FakeScreenCastPortal(QDBusConnection bus) : bus_(bus) {
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<QList<PortalStream>>();
    }

    bool publish() {
        return bus_.registerObject("/org/freedesktop/portal/desktop", this,
                                   QDBusConnection::ExportAllSlots) &&
               bus_.registerObject(sessionPath_, &session, QDBusConnection::ExportAllSlots) &&
               bus_.registerService("org.freedesktop.portal.Desktop");
    }

    // The desktop ends the sharing on its own.
    void closeSessionFromDesktop() {
        QDBusMessage signal =
            QDBusMessage::createSignal(sessionPath_, "org.freedesktop.portal.Session", "Closed");
        signal << QVariantMap();
        bus_.send(signal);
    }

  public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        QVariantMap results;
        results.insert("session_handle", sessionPath_);
        return answer(Step::CreateSession, options, message, results);
    }

    QDBusObjectPath SelectSources(const QDBusObjectPath&, const QVariantMap& options,
                                  const QDBusMessage& message) {
        selectOptions = options;
        return answer(Step::SelectSources, options, message, {});
    }

    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options,
                          const QDBusMessage& message) {
        QVariantMap results;
        results.insert("streams", QVariant::fromValue(QList<PortalStream>{{node, {}}}));
        results.insert("restore_token", newToken);
        return answer(Step::Start, options, message, results);
    }

    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&) {
        lastStep = "OpenPipeWireRemote";
        const int fd = remote ? remote() : -1;
        QDBusUnixFileDescriptor handed(fd);  // keeps a duplicate
        if (fd >= 0) ::close(fd);
        return handed;
    }

  private:
    // Replies with the Request's path, then sends its Response.
    QDBusObjectPath answer(Step step, const QVariantMap& options, const QDBusMessage& message,
                           const QVariantMap& results) {
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value("handle_token").toString());
        lastStep = QString::number(int(step));
        if (step != neverAnswer) {
            const uint code = step == refuseAt ? 1 : 0;
            QTimer::singleShot(0, this, [this, path, code, results] {
                QDBusMessage signal =
                    QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
                signal << code << (code == 0 ? results : QVariantMap());
                bus_.send(signal);
            });
        }
        return QDBusObjectPath(path);
    }

    QDBusConnection bus_;
    QString sessionPath_ = "/org/freedesktop/portal/desktop/session/fake/s1";
};
