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
}

QString InstanceWaker::SocketPathFor(const QString& lock_path) {
    return lock_path + QStringLiteral(".wake");
}

bool InstanceWaker::Listen(const QString& socket_path) {
    QLocalServer::removeServer(socket_path);
    return server.listen(socket_path);
}

void InstanceWaker::OnConnection() {
    while (QLocalSocket* peer = server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->readAll().startsWith(kWake))
                emit WakeRequested();
            peer->disconnectFromServer();
        });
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
