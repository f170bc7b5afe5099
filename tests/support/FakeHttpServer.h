#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QSslConfiguration;
class QTcpSocket;

// One request as it reached the server, byte for byte where it matters.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // the raw request target, e.g. "/api/book?keyword=C%2B%2B"
    QString host;       // the Host header, or the authority of a proxy request
    QString path;       // the decoded path
    QByteArray rawPath; // the path as sent, percent-encoding kept
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent, values trimmed
    QByteArray rawHeaders;                        // the header block, byte for byte
    QByteArray body;

    bool hasHeader(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const; // first value, case-insensitive name
    QString queryValue(const QString &name) const;   // fully decoded
};

// A scripted answer. Build one with the helpers below.
struct FakeResponse {
    enum class Action { Respond, NeverAnswer, CloseConnection };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    Action action = Action::Respond;
    qint64 announcedLength = -1; // the Content-Length sent; -1: the body's size; -2: no header
    qint64 fillerBytes = 0;      // streamed after the body while the peer keeps reading
    bool stallsAfterWriting = false; // the connection then stays open and silent

    static FakeResponse json(const QByteArray &body, int status = 200);
    static FakeResponse text(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static FakeResponse html(const QByteArray &body, int status = 200);
    static FakeResponse bytes(const QByteArray &body, const QByteArray &contentType, int status = 200);
    static FakeResponse empty(int status);
    static FakeResponse redirect(const QByteArray &location, int status = 302);
    static FakeResponse neverAnswer();
    static FakeResponse closeConnection();

    FakeResponse &withHeader(const QByteArray &name, const QByteArray &value);
    FakeResponse &withDelay(int ms);
    // Announces `length` bytes whatever the body holds (-2: no Content-Length at all,
    // the end of the connection ends the body): more than the body is a body cut short.
    FakeResponse &withAnnouncedLength(qint64 length);
    // After the body, `bytes` of filler are written piece by piece as the peer reads
    // them (FakeHttpServer::fillerBytesWritten counts them), so a large answer costs
    // the test no memory.
    FakeResponse &withFiller(qint64 bytes);
    // The status line, the headers and the body go out; then nothing more comes and
    // the connection stays open.
    FakeResponse &thenStall();
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest &)>;

// A small HTTP/1.1 server on 127.0.0.1 for tests: scripts answers by method and
// path, records every request, and can delay, never answer or drop the connection.
// Every answer closes its connection, so one connection carries one request.
// It also serves as an HTTP proxy: point a QNetworkProxy at it and requests for any
// host name (e.g. "http://book.douban.test/...") arrive here with `host` set, so
// tests can use real-looking host names without DNS. Routes match on the path;
// handlers look at `host` where it matters.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 on a free port. Returns false when that fails.
    bool listen();
    // As a proxy, also answers https requests: a CONNECT is taken and the client's TLS
    // ends here, with a self-signed certificate for douban.test and the hosts below it
    // (tests/support/tls), which the client must accept. Requests inside arrive as
    // others do, `host` from their Host header. Returns false when TLS is unavailable.
    bool tunnelHttps();
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    QUrl url(const QString &pathAndQuery) const;

    // Routes are tried newest first. `method` "*" matches any method; a `path`
    // ending in "*" matches by prefix. Unmatched requests get 404 with an empty body.
    void route(const QByteArray &method, const QString &path, FakeHandler handler);
    void route(const QByteArray &method, const QString &path, const FakeResponse &response);
    void clearRoutes();

    QList<RecordedRequest> requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    int requestCount(const QByteArray &method, const QString &path) const;
    const RecordedRequest &lastRequest() const;
    void clearRequests() { m_requests.clear(); }
    // Filler bytes of withFiller() answers that the sockets have written so far.
    qint64 fillerBytesWritten() const { return m_fillerWritten; }

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);

private:
    struct Route {
        QByteArray method;
        QString path;
        FakeHandler handler;
    };
    struct Connection;
    // Hands out sockets that can take up TLS once a CONNECT has come.
    class Listener : public QTcpServer {
    public:
        bool tls = false;

    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const RecordedRequest &request);
    void writeResponse(QTcpSocket *socket, const FakeResponse &response);
    void streamFiller(QTcpSocket *socket, qint64 bytes);

    Listener m_server;
    std::unique_ptr<QSslConfiguration> m_tls;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held; // sockets that never get an answer
    qint64 m_fillerWritten = 0;
};
