/*
 * Answers HTTP/1.1 requests over a loopback TCP socket with responses set up by routes, and
 * records the requests it parses. Bytes collect per socket in m_buffers until a whole request has
 * arrived; it is then recorded, announced by a signal, matched against m_routes and answered. A
 * connection carries one request, or a CONNECT followed by one inside the TLS tunnel, and ends up
 * closed, aborted or parked in m_held. The port is known once listen() succeeds, and tunnelHttps()
 * affects connections accepted after it returns true.
 */
#include "FakeHttpServer.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first match wins when a header is repeated. A missing header and an empty one both give an
// empty array; hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Percent escapes are decoded but a "+" stays a "+". An absent name gives an empty string, just
// like an empty value.
QString RecordedRequest::queryValue(const QString &name) const
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

FakeResponse FakeResponse::json(const QByteArray &body, int status)
{
    return bytes(body, "application/json; charset=utf-8", status);
}

FakeResponse FakeResponse::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    return bytes(body, contentType, status);
}

FakeResponse FakeResponse::html(const QByteArray &body, int status)
{
    return bytes(body, "text/html; charset=utf-8", status);
}

// json(), text() and html() all end here, so a body's Content-Type is set in one place.
FakeResponse FakeResponse::bytes(const QByteArray &body, const QByteArray &contentType, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.headers.append({"Content-Type", contentType});
    return response;
}

FakeResponse FakeResponse::empty(int status)
{
    FakeResponse response;
    response.status = status;
    return response;
}

FakeResponse FakeResponse::redirect(const QByteArray &location, int status)
{
    FakeResponse response;
    response.status = status;
    response.headers.append({"Location", location});
    return response;
}

// dispatch() looks at the action before the delay and the body, so nothing is written and
// withDelay() has no effect on this response; the same goes for closeConnection().
FakeResponse FakeResponse::neverAnswer()
{
    FakeResponse response;
    response.action = Action::NeverAnswer;
    return response;
}

FakeResponse FakeResponse::closeConnection()
{
    FakeResponse response;
    response.action = Action::CloseConnection;
    return response;
}

// Appends without replacing: adding "Content-Type" to a json() response sends that header twice.
// Like the other modifiers it returns a reference to this object, so a chain begun on a temporary
// has to be copied within the same expression.
FakeResponse &FakeResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

FakeResponse &FakeResponse::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

// Overrides the computed Content-Length. -1 means compute it, any other negative value leaves the
// header out, and a value above the real size makes the client expect bytes that never come.
FakeResponse &FakeResponse::withAnnouncedLength(qint64 length)
{
    announcedLength = length;
    return *this;
}

FakeResponse &FakeResponse::withFiller(qint64 bytes)
{
    fillerBytes = bytes;
    return *this;
}

FakeResponse &FakeResponse::thenStall()
{
    stallsAfterWriting = true;
    return *this;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer()
{
    // Sockets still open would report their disconnection into members already gone.
    m_server.close();
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        disconnect(socket, nullptr, this, nullptr);
    // The slots were cut just above, so abort() can no longer run the disconnected lambda that
    // touches m_buffers.
    for (const auto &socket : std::as_const(m_held))
        if (socket)
            socket->abort();
}

// Port 0 lets the system pick a free port, so servers running side by side don't collide; port()
// and baseUrl() are meaningful only after this succeeds.
bool FakeHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

// Call it before clients connect: sockets accepted earlier are plain QTcpSocket objects and cannot
// switch to TLS. Both members are set at the very end, so a false return leaves the server as it
// was.
bool FakeHttpServer::tunnelHttps()
{
    if (!QSslSocket::supportsSsl())
        return false;
    QFile certificate(QStringLiteral(CORVANTA_TESTS_DIR "/support/tls/fake-server.pem"));
    QFile key(QStringLiteral(CORVANTA_TESTS_DIR "/support/tls/fake-server.key"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    auto configuration = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
    configuration->setLocalCertificate(QSslCertificate(certificate.readAll(), QSsl::Pem));
    configuration->setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    configuration->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Unreadable PEM data raises no error in these Qt classes; it just yields null objects, which
    // this check catches.
    if (configuration->localCertificate().isNull() || configuration->privateKey().isNull())
        return false;
    m_tls = std::move(configuration);
    m_server.tls = true;
    return true;
}

// The base class would create a QTcpSocket, which cannot be encrypted later. The socket is a child
// of the listener, which is how the destructor finds it, and must be queued by hand for
// nextPendingConnection() to return it.
void FakeHttpServer::Listener::incomingConnection(qintptr descriptor)
{
    if (!tls) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    // Plain until a CONNECT asks for the tunnel.
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

// The text is joined directly to the port number, so it needs its leading "/".
QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, FakeHandler handler)
{
    m_routes.prepend({method, path, std::move(handler)});
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    route(method, path, [response](const RecordedRequest &) { return response; });
}

void FakeHttpServer::clearRoutes()
{
    m_routes.clear();
}

// Compares exactly with the decoded path, without the query. The "*" forms that route() accepts
// are not wildcards here.
int FakeHttpServer::requestCount(const QByteArray &method, const QString &path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(), [&](const RecordedRequest &r) {
        return r.method == method && r.path == path;
    }));
}

// Needs at least one recorded request. The reference points into m_requests, so copy it if more
// requests may arrive while it is in use.
const RecordedRequest &FakeHttpServer::lastRequest() const
{
    Q_ASSERT(!m_requests.isEmpty());
    return m_requests.constLast();
}

void FakeHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The entry goes before the socket does, so no stale key is left in m_buffers. Deletion is
        // deferred because the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

namespace {

// Decodes a chunked body; returns false while it is still incomplete.
bool dechunk(const QByteArray &raw, QByteArray &body)
{
    body.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        const qsizetype size = raw.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return false;
        pos = lineEnd + 2;
        if (size == 0)
            return raw.indexOf("\r\n", pos) >= 0;
        // The extra 2 is the line end that follows the chunk's data.
        if (raw.size() < pos + size + 2)
            return false;
        body += raw.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

// Runs on each arrival of data and parses from the start again until the request is complete;
// every early return before that point just waits for more bytes.
void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_buffers.find(socket);
    // The entry is erased once a request is complete, so anything the client sends afterwards is
    // ignored.
    if (it == m_buffers.end())
        return;
    it->append(socket->readAll());
    const QByteArray &buffer = *it;

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    request.rawHeaders = buffer.left(headerEnd + 2);
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray rest = buffer.mid(headerEnd + 4);
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        if (!dechunk(rest, request.body))
            return;
    } else {
        // Without a Content-Length this is 0, so the request counts as complete right after its
        // headers.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (rest.size() < length)
            return;
        request.body = rest.left(length);
    }
    // `buffer` refers to this entry and must not be used from here on; `rest` and `request` hold
    // their own copies.
    m_buffers.erase(it);

    auto *tunnel = qobject_cast<QSslSocket *>(socket);
    if (request.method == "CONNECT" && m_tls && tunnel && tunnel->mode() == QSslSocket::UnencryptedMode) {
        // The client's TLS for the host it named ends here; what comes through the
        // tunnel is read as requests of their own. The CONNECT itself is not recorded.
        m_buffers.insert(socket, {});
        // The reply has to be written before encryption starts, because the client reads it as
        // plain text and begins its handshake afterwards. The fresh buffer entry above lets the
        // tunnelled request be parsed from scratch.
        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        tunnel->setSslConfiguration(*m_tls);
        tunnel->startServerEncryption();
        return;
    }

    request.host = QString::fromLatin1(request.header("Host"));
    if (request.target.startsWith("http://") || request.target.startsWith("https://")) {
        // Absolute form, as sent to a proxy: keep the authority and route on the path.
        const QUrl absolute = QUrl::fromEncoded(request.target);
        request.host = absolute.authority();
        // The search begins after the "//" so that the slashes of the scheme are skipped.
        const qsizetype pathStart = request.target.indexOf('/', request.target.indexOf("//") + 2);
        request.target = pathStart < 0 ? QByteArray("/") : request.target.mid(pathStart);
    }
    const qsizetype question = request.target.indexOf('?');
    request.rawPath = question < 0 ? request.target : request.target.left(question);
    // Routes match this decoded form: "/a%20b" is matched as "/a b", while rawPath keeps the
    // escapes.
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    if (question >= 0)
        request.query.setQuery(QString::fromLatin1(request.target.mid(question + 1)));

    m_requests.append(request);
    Q_EMIT requestReceived(request);
    dispatch(socket, request);
}

void FakeHttpServer::dispatch(QTcpSocket *socket, const RecordedRequest &request)
{
    FakeResponse response = FakeResponse::empty(404);
    for (const Route &route : std::as_const(m_routes)) {
        const bool methodMatches = route.method == "*" || route.method == request.method;
        const bool pathMatches = route.path.endsWith(QLatin1Char('*'))
                                     ? request.path.startsWith(route.path.chopped(1))
                                     : request.path == route.path;
        if (methodMatches && pathMatches) {
            response = route.handler(request);
            break;
        }
    }

    switch (response.action) {
    case FakeResponse::Action::NeverAnswer:
        m_held.append(socket);
        return;
    case FakeResponse::Action::CloseConnection:
        socket->abort();
        return;
    case FakeResponse::Action::Respond:
        break;
    }
    if (response.delayMs > 0) {
        // The client may hang up during the delay and the socket be deleted, so the pointer is
        // checked when the timer fires. With `this` as context, the timer's lambda is dropped if
        // the server goes first.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delayMs, this, [this, guarded, response] {
            if (guarded)
                writeResponse(guarded, response);
        });
    } else {
        writeResponse(socket, response);
    }
}

void FakeHttpServer::writeResponse(QTcpSocket *socket, const FakeResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // Filler counts towards the length: a 10-byte body with 100 filler bytes announces 110.
    const qint64 length =
        response.announcedLength == -1 ? response.body.size() + response.fillerBytes : response.announcedLength;
    if (length >= 0)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    // Checked before the filler, so a stalled response sends its headers and body, no filler, and
    // then stays open.
    if (response.stallsAfterWriting) {
        m_held.append(socket);
        return;
    }
    if (response.fillerBytes > 0) {
        streamFiller(socket, response.fillerBytes);
        return;
    }
    // Closes only after the pending bytes have been sent, unlike abort().
    socket->disconnectFromHost();
}

void FakeHttpServer::streamFiller(QTcpSocket *socket, qint64 bytes)
{
    constexpr qint64 kPiece = 64 * 1024;
    const QByteArray piece(kPiece, 'x');
    // Shared, because the connected copy of the lambda and the direct call below must count down
    // the same number.
    auto left = std::make_shared<qint64>(bytes);
    // One piece in the socket's buffer at a time: the next goes once the peer has
    // taken the previous one, so the test never holds the whole answer.
    const auto writeNext = [this, socket, piece, left] {
        if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (*left <= 0) {
            socket->disconnectFromHost();
            return;
        }
        // For 150000 bytes the pieces are 65536, 65536 and 18928; the connection closes once the
        // last has drained.
        const qint64 size = std::min(*left, qint64(piece.size()));
        *left -= size;
        m_fillerWritten += size;
        socket->write(piece.constData(), size);
    };
    connect(socket, &QTcpSocket::bytesWritten, this, writeNext);
    // If the headers are still queued this call returns at once, and bytesWritten starts the first
    // piece.
    writeNext();
}
