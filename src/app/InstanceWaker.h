#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace provix {

// Lets a second start of the program bring the running window to the front before it ends: the
// running instance listens on a local socket beside its single-instance lock, and the second start
// connects to it.
class InstanceWaker : public QObject {
    Q_OBJECT

public:
    // How long a connection may stay before it has said what it wants.
    static constexpr int kReadDeadlineMs = 1000;

    explicit InstanceWaker(QObject* parent = nullptr);

    // Where the instance holding the lock at `lock_path` listens.
    static QString SocketPathFor(const QString& lock_path);

    // Listens at `socket_path` (only this user may connect). Call while holding the lock, so that a
    // socket left there is a crashed instance's and may go. False when it cannot listen; the program
    // then runs without being woken.
    bool Listen(const QString& socket_path);

    // Asks the instance listening at `socket_path` to come to the front; false when none answered
    // within `timeout_ms`.
    static bool WakeRunning(const QString& socket_path, int timeout_ms);

signals:
    void WakeRequested();

private:
    void OnConnection();
    void OnRequest();
    void DropPeer();

    QLocalServer server;
    // One connection at a time: anyone of this user can connect, and idle connections would each
    // hold a descriptor of the window's process for as long as they liked.
    QPointer<QLocalSocket> peer;
    QTimer deadline;
};

}  // namespace provix
