#include "app/InstanceWaker.h"

#include <QLocalSocket>

namespace provix {

namespace {

// What a second start sends; anything else on the socket is ignored.
constexpr char kWake[] = "wake\n";

}  // namespace

InstanceWaker::InstanceWaker(QObject* parent) : QObject(parent) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &InstanceWaker::OnConnection);
    deadline.setSingleShot(true);
    deadline.setInterval(kReadDeadlineMs);
    connect(&deadline, &QTimer::timeout, this, &InstanceWaker::DropPeer);
}

QString InstanceWaker::SocketPathFor(const QString& lock_path) {
    return lock_path + QStringLiteral(".wake");
}

bool InstanceWaker::Listen(const QString& socket_path) {
    QLocalServer::removeServer(socket_path);
    return server.listen(socket_path);
}

void InstanceWaker::OnConnection() {
    while (QLocalSocket* next = server.nextPendingConnection()) {
        if (peer) {
            // Busy: the newcomer is closed at once rather than queued.
            next->abort();
            next->deleteLater();
            continue;
        }
        peer = next;
        connect(next, &QLocalSocket::readyRead, this, &InstanceWaker::OnRequest);
        connect(next, &QLocalSocket::disconnected, this, &InstanceWaker::DropPeer);
        deadline.start();
    }
}

void InstanceWaker::OnRequest() {
    if (!peer)
        return;
    const bool wake = peer->readAll().startsWith(kWake);
    // Hung up before the signal's handler runs, so that a handler showing a modal note cannot keep
    // the connection, and the waker's next caller, waiting.
    peer->disconnectFromServer();
    DropPeer();
    if (wake)
        emit WakeRequested();
}

void InstanceWaker::DropPeer() {
    deadline.stop();
    if (QLocalSocket* done = peer) {
        peer = nullptr;
        done->disconnect(this);
        done->abort();
        done->deleteLater();
    }
}

bool InstanceWaker::WakeRunning(const QString& socket_path, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(socket_path);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(kWake, sizeof kWake - 1);
    const bool sent = socket.waitForBytesWritten(timeout_ms);
    // The instance hangs up once it has read the request; waiting for that keeps the bytes from being
    // lost with an early exit.
    if (sent && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeout_ms);
    return sent;
}

}  // namespace provix
