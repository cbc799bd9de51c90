// The screen-cast desktop portal's conversation over D-Bus: CreateSession,
// SelectSources (one monitor, no pointer, permission kept until revoked),
// Start, OpenPipeWireRemote. Every call but the last answers through a
// Request object's Response signal, which is subscribed to before the call
// goes out. The user's choice comes back as a restore token that is kept in
// a file, so that later sessions are not asked again.
//
// Asynchronous on the user-interface thread's event loop: open() starts the
// conversation; the result is picked up with takeRemote(), or the portal
// ends with one line on standard error (a refusal, a closed session, no
// portal at all).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <string>

// Where the restore token is kept: $XDG_STATE_HOME/sorrel/, or
// ~/.local/state/sorrel/ when the variable is unset or not an absolute path.
// Empty when neither folder can be named.
std::string screenRestoreTokenPath(const char* xdgStateHome, const char* home);

class ScreenPortal : public QObject {
    Q_OBJECT

  public:
    enum class State { Idle, Opening, Ready, Ended };

    ScreenPortal(const QDBusConnection& bus, std::string tokenFile, QObject* parent = nullptr);
    ~ScreenPortal() override;

    // Starts the conversation; a no-op unless Idle.
    void open();
    // Closes the session (the compositor's sharing indicator goes), drops
    // an unclaimed remote and returns to Idle.
    void close();

    State state() const { return state_; }
    // Once Ready: hands over the PipeWire socket (the caller owns it) and
    // the node to read; false otherwise or when already taken.
    bool takeRemote(int* fd, uint32_t* nodeId);

  private slots:
    void onResponse(uint code, const QVariantMap& results);
    void onSessionClosed(const QVariantMap& details);

  private:
    enum class Step { None, CreateSession, SelectSources, Start };

    // Subscribes to the next Request's Response, then calls `method`.
    void request(Step step, const QString& method, QList<QVariant> arguments, QVariantMap options);
    void openRemote();
    void end(const QString& line);
    void closeSession();
    void unsubscribeRequest();
    QString readToken() const;
    void writeToken(const QString& token) const;

    QDBusConnection bus_;
    std::string tokenFile_;
    State state_ = State::Idle;
    Step step_ = Step::None;
    QString requestPath_;
    QString sessionPath_;
    uint32_t nodeId_ = 0;
    int fd_ = -1;
    uint32_t tokenCounter_ = 0;
    uint32_t generation_ = 0;  // replies to calls of a closed conversation are ignored
};
