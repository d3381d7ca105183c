#pragma once

#include "support/loopback_http_server.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo::test {

// A relay on 127.0.0.1 in front of a Subsonic server (supysonic) that counts
// the requests per endpoint and can drop or alter one chosen request, so a
// test sees what a lost or misread write does to the real server.
class CountingProxy {
public:
    using Query = QList<QPair<QString, QString>>;
    // Given the decoded query of a request: change it in place, or give an
    // answer to send instead of relaying (the server then never sees it).
    using Intercept = std::function<std::optional<LoopbackHttpServer::Response>(Query&)>;
    // Given the query and the server's answer body: change the body in place.
    using Rewrite = std::function<void(const Query&, QByteArray& body)>;

    explicit CountingProxy(QUrl upstream);
    ~CountingProxy();

    QUrl baseUrl() const { return http_->baseUrl(); }
    // Requests to the endpoint ("updatePlaylist") so far, relayed or not.
    int count(const QString& endpoint) const;
    // The endpoints requested so far, in no order.
    QStringList endpoints() const { return seen_.keys(); }
    // The decoded queries of those requests, in order.
    QList<Query> queries(const QString& endpoint) const;
    void resetCounts();
    // The `nth` (from 1) request to the endpoint from now on goes through
    // `intercept`; later ones are relayed unchanged.
    void interceptOnce(const QString& endpoint, Intercept intercept, int nth = 1);
    // Every request to the endpoint from now on goes through `intercept`.
    void interceptEvery(const QString& endpoint, Intercept intercept);
    // Every relayed answer of the endpoint from now on goes through
    // `rewrite` (the server has done the request; the client reads another
    // answer).
    void rewriteAnswers(const QString& endpoint, Rewrite rewrite);
    // Every request to the endpoint from now on reaches the server, and its
    // connection is then closed without an answer: the change is made, the
    // client cannot know it.
    void loseAnswers(const QString& endpoint) { lostAnswers_.insert(endpoint); }
    // Every answer from now on is sent this long after the server gave it
    // (a slow link); zero: at once.
    void delayAnswers(int milliseconds) { answerDelayMs_ = milliseconds; }

    // An answer that tells the client the request worked without relaying it.
    static LoopbackHttpServer::Response swallowed();

private:
    LoopbackHttpServer::Response relay(const LoopbackHttpServer::Request& request);

    QUrl upstream_;
    std::unique_ptr<LoopbackHttpServer> http_;
    QHash<QString, QList<Query>> seen_;
    QString interceptEndpoint_;
    int interceptAt_ = 0;
    Intercept intercept_;
    QString everyEndpoint_;
    Intercept every_;
    QString rewriteEndpoint_;
    Rewrite rewrite_;
    QSet<QString> lostAnswers_;
    int answerDelayMs_ = 0;
};

} // namespace tarlo::test
