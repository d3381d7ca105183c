/*
 * Passes HTTP requests on to an upstream server and records their queries under the endpoint's
 * name. Requests enter through relay(), which records first, then offers the request to the
 * one-time and the standing intercept, and only then contacts the upstream and shapes its answer.
 * The other methods store the rules that relay() looks up. Intercepts and rewrites have one slot
 * per kind, so a later call replaces the earlier rule even for another endpoint; lost answers
 * collect in a set.
 */
#include "support/counting_proxy.h"

#include <QTcpSocket>

namespace tarlo::test {

namespace {

// Both spellings of a call count as one endpoint: "/rest/ping.view" and "/rest/ping" give "ping".
QString endpointOf(const QString& path)
{
    QString last = path.section(QLatin1Char('/'), -1);
    if (last.endsWith(QLatin1String(".view"))) {
        last.chop(5);
    }
    return last;
}

// The query arrives decoded and may have been altered, so it is encoded again: a value "a&b"
// becomes "a%26b" and does not split into two parameters.
QByteArray targetOf(const QString& path, const CountingProxy::Query& query)
{
    QByteArray target = path.toUtf8();
    for (qsizetype i = 0; i < query.size(); ++i) {
        target += (i == 0 ? "?" : "&") + QUrl::toPercentEncoding(query[i].first) + '=' +
                  QUrl::toPercentEncoding(query[i].second);
    }
    return target;
}

} // namespace

CountingProxy::CountingProxy(QUrl upstream)
    : upstream_(std::move(upstream))
    , http_(std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& r) { return relay(r); }))
{
}

CountingProxy::~CountingProxy() = default;

int CountingProxy::count(const QString& endpoint) const
{
    return static_cast<int>(seen_.value(endpoint).size());
}

QList<CountingProxy::Query> CountingProxy::queries(const QString& endpoint) const
{
    return seen_.value(endpoint);
}

// A waiting interceptOnce() keeps its absolute number, so arm it after a reset, not before.
void CountingProxy::resetCounts()
{
    seen_.clear();
}

void CountingProxy::interceptOnce(const QString& endpoint, Intercept intercept, int nth)
{
    interceptEndpoint_ = endpoint;
    // relay() records a request before it compares: with 2 seen and `nth` 1, the target is 3, the
    // count during the next request.
    interceptAt_ = count(endpoint) + nth;
    intercept_ = std::move(intercept);
}

void CountingProxy::interceptEvery(const QString& endpoint, Intercept intercept)
{
    everyEndpoint_ = endpoint;
    every_ = std::move(intercept);
}

void CountingProxy::rewriteAnswers(const QString& endpoint, Rewrite rewrite)
{
    rewriteEndpoint_ = endpoint;
    rewrite_ = std::move(rewrite);
}

LoopbackHttpServer::Response CountingProxy::swallowed()
{
    return LoopbackHttpServer::Response::subsonicOk();
}

LoopbackHttpServer::Response CountingProxy::relay(const LoopbackHttpServer::Request& request)
{
    const QString endpoint = endpointOf(request.path);
    Query query = request.query;
    seen_[endpoint].append(query);
    if (intercept_ && endpoint == interceptEndpoint_ && count(endpoint) == interceptAt_) {
        // The slot is emptied before the call, so the intercept runs once and may itself arm the
        // next one.
        Intercept intercept = std::exchange(intercept_, {});
        if (std::optional<LoopbackHttpServer::Response> answer = intercept(query)) {
            return *answer;
        }
    }
    if (every_ && endpoint == everyEndpoint_) {
        if (std::optional<LoopbackHttpServer::Response> answer = every_(query)) {
            return *answer;
        }
    }
    // A blocking exchange is enough: the upstream is another process on
    // the loopback interface, and HTTP/1.0 keeps the answer unchunked.
    QTcpSocket socket;
    socket.connectToHost(upstream_.host(), static_cast<quint16>(upstream_.port()));
    LoopbackHttpServer::Response failed;
    failed.dropConnection = true;
    if (!socket.waitForConnected(30000)) {
        return failed;
    }
    socket.write("GET " + targetOf(request.path, query) + " HTTP/1.0\r\nHost: " + upstream_.host().toUtf8() + ':' +
                 QByteArray::number(upstream_.port()) + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000)) {
        answer += socket.readAll();
    }
    // Bytes that came in together with the close are still buffered after the loop ends.
    answer += socket.readAll();
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    // Lost answers are dropped here, after the exchange, so the upstream has already received the
    // request.
    if (headEnd < 0 || lostAnswers_.contains(endpoint)) {
        return failed;
    }
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    LoopbackHttpServer::Response response;
    response.status = status.value(1).toInt();
    response.reason = status.value(2, "OK");
    response.body = answer.mid(headEnd + 4);
    response.delayMs = answerDelayMs_;
    if (rewrite_ && endpoint == rewriteEndpoint_) {
        rewrite_(query, response.body);
    }
    // Only the content type is carried over; the upstream's Content-Length would not fit a
    // rewritten body.
    for (const QByteArray& line : answer.left(headEnd).split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (colon > 0 && name.compare("content-type", Qt::CaseInsensitive) == 0) {
            response.headers.append({name, line.mid(colon + 1).trimmed()});
        }
    }
    return response;
}

} // namespace tarlo::test
