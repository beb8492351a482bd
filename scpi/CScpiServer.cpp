#include "CScpiServer.h"

#include "ScpiSession.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <iostream>

namespace {

bool ParsePort(const std::string& text, quint16& port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int value = std::stoi(text);
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<quint16>(value);
    return true;
}

/// An IPv4 peer that reaches an IPv6 socket as ::ffff:a.b.c.d is the IPv4 address.
QHostAddress Plain(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

std::string PeerText(const QTcpSocket& socket) {
    const QHostAddress address = Plain(socket.peerAddress());
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(socket.peerPort()).toStdString();
}

} // namespace

std::optional<ScpiServerOptions> ScpiServerOptions::Parse(const std::string& listen,
                                                          const std::string& allow, bool readOnly,
                                                          std::string& error) {
    ScpiServerOptions options;
    options.readOnly = readOnly;
    std::string host;
    if (listen.empty()) {
        // loopback, default port
    } else if (ParsePort(listen, options.port)) {
        // a port alone
    } else if (listen.front() == '[') {
        const auto close = listen.find(']');
        if (close == std::string::npos) {
            error = "bad --scpi address '" + listen + "': no closing ]";
            return std::nullopt;
        }
        host = listen.substr(1, close - 1);
        const std::string rest = listen.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), options.port))) {
            error = "bad --scpi port in '" + listen + "'";
            return std::nullopt;
        }
    } else if (std::count(listen.begin(), listen.end(), ':') == 1) {
        const auto colon = listen.find(':');
        host = listen.substr(0, colon);
        if (!ParsePort(listen.substr(colon + 1), options.port)) {
            error = "bad --scpi port in '" + listen + "'";
            return std::nullopt;
        }
    } else {
        host = listen; // an address alone (IPv6 without brackets too)
    }
    if (!host.empty() && !options.address.setAddress(QString::fromStdString(host))) {
        error = "bad --scpi address '" + host + "': not an IPv4 or IPv6 address";
        return std::nullopt;
    }
    std::size_t begin = 0;
    while (begin < allow.size()) {
        auto end = allow.find(',', begin);
        if (end == std::string::npos) {
            end = allow.size();
        }
        QString item = QString::fromStdString(allow.substr(begin, end - begin)).trimmed();
        begin = end + 1;
        if (item.isEmpty()) {
            continue;
        }
        if (!item.contains(QLatin1Char('/'))) {
            item +=
                item.contains(QLatin1Char(':')) ? QStringLiteral("/128") : QStringLiteral("/32");
        }
        const auto subnet = QHostAddress::parseSubnet(item);
        if (subnet.first.isNull()) {
            error = "bad --scpi-allow network '" + item.toStdString() +
                    "' (give CIDR such as "
                    "192.168.1.0/24)";
            return std::nullopt;
        }
        options.allow.emplace_back(subnet.first, subnet.second);
    }
    if (options.allow.empty() && !options.address.isLoopback()) {
        error = "--scpi on " + options.address.toString().toStdString() +
                " would let any computer that reaches it drive the instrument: give the "
                "networks that may connect with --scpi-allow CIDR[,CIDR...], or listen on "
                "loopback and use an SSH tunnel";
        return std::nullopt;
    }
    return options;
}

bool ScpiServerOptions::Allows(const QHostAddress& peer) const {
    const QHostAddress address = Plain(peer);
    if (allow.empty()) {
        return address.isLoopback();
    }
    for (const auto& subnet : allow) {
        if (address.isInSubnet(subnet)) {
            return true;
        }
    }
    return false;
}

struct CScpiServer::Connection {
    std::unique_ptr<ScpiSession> session;
    QTimer* idle = nullptr;
};

CScpiServer::CScpiServer(CKorvane& controller, ScpiServerOptions options, std::string version,
                         QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_instrument(controller, {m_options.readOnly, std::move(version)}),
      m_server(new QTcpServer(this)) {
    m_server->setMaxPendingConnections(m_options.maxConnections + 8);
    connect(m_server, &QTcpServer::newConnection, this, &CScpiServer::Accept);
    // The operation's end comes inside the controller's notification: go on from the loop.
    m_instrument.SetWakeHook([this] {
        QMetaObject::invokeMethod(this, &CScpiServer::ResumeWaiting, Qt::QueuedConnection);
    });
}

CScpiServer::~CScpiServer() {
    for (auto& [socket, connection] : m_connections) {
        socket->disconnect(this);
        connection->session.reset();
        socket->abort();
    }
    m_connections.clear();
}

bool CScpiServer::Listen(std::string& error) {
    if (!m_server->listen(m_options.address, m_options.port)) {
        error = "cannot listen for SCPI on " + m_options.address.toString().toStdString() +
                " port " + std::to_string(m_options.port) + ": " +
                m_server->errorString().toStdString();
        return false;
    }
    return true;
}

quint16 CScpiServer::Port() const {
    return m_server->serverPort();
}

void CScpiServer::Accept() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!m_options.Allows(socket->peerAddress())) {
            std::cerr << "korvane: SCPI: closed a connection from " << PeerText(*socket)
                      << ": outside the allowed networks\n";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (Connections() >= m_options.maxConnections) {
            socket->abort(); // nothing said
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(1024 * 1024);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto connection = std::make_unique<Connection>();
        connection->session = std::make_unique<ScpiSession>(
            m_instrument, PeerText(*socket),
            [this, socket](std::string_view text) { Write(socket, text); });
        connection->idle = new QTimer(socket);
        connection->idle->setSingleShot(true);
        connect(connection->idle, &QTimer::timeout, socket, [this, socket] { Drop(socket); });
        connection->idle->start(m_options.idleTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        m_connections.emplace(socket, std::move(connection));
        ReadFrom(socket);
    }
}

void CScpiServer::ReadFrom(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    if (!m_instrument.Available()) {
        Drop(socket); // the window and its controller have ended
        return;
    }
    ScpiSession& session = *it->second->session;
    while (!session.IsWaiting() && socket->bytesAvailable() > 0 &&
           m_connections.count(socket) != 0) {
        const QByteArray bytes = socket->read(64 * 1024);
        session.Receive(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (session.HasSpoken()) {
            it->second->idle->stop();
        }
    }
}

void CScpiServer::Write(QTcpSocket* socket, std::string_view text) {
    socket->write(text.data(), static_cast<qint64>(text.size()));
    socket->flush(); // now, not on the loop's next turn: the client waits for it
    if (socket->bytesToWrite() > m_options.maxPendingOutput) {
        // A client that does not read its replies: its output stays bounded.
        std::cerr << "korvane: SCPI: closed the connection from "
                  << m_connections[socket]->session->Peer() << ": it leaves its replies unread\n";
        QMetaObject::invokeMethod(
            this, [this, socket] { Drop(socket); }, Qt::QueuedConnection);
    }
}

void CScpiServer::Drop(QTcpSocket* socket) {
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    std::unique_ptr<Connection> connection = std::move(it->second);
    m_connections.erase(it);
    socket->disconnect(this);
    connection->session.reset(); // releases the lock it held
    socket->abort();
    socket->deleteLater();
}

void CScpiServer::ResumeWaiting() {
    m_instrument.ResumeWaiting();
    std::vector<QTcpSocket*> sockets;
    for (const auto& entry : m_connections) {
        sockets.push_back(entry.first);
    }
    for (QTcpSocket* socket : sockets) {
        ReadFrom(socket);
    }
}
