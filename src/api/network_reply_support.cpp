/*
 * Judges whether a failed write may have taken effect, and limits how long a reply may spend
 * connecting and sending. The deadline runs on one single-shot timer whose meaning follows phase_;
 * signals of the reply advance or stop it, and a timeout aborts the reply.
 */
#include "api/network_reply_support.h"

namespace tarlo {

bool writeMayHaveReachedServer(QNetworkReply::NetworkError error, bool requestSent)
{
    // ContentReSendError means Qt had to send the request a second time, so a first copy may
    // already have arrived.
    if (requestSent || error == QNetworkReply::ContentReSendError) {
        return true;
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return false;
    // Unlisted codes count as possibly delivered, among them OperationCanceledError, which is what
    // abort() leaves behind.
    default:
        return true;
    }
}

ReplyPhaseDeadline::ReplyPhaseDeadline(QNetworkReply* reply, std::chrono::milliseconds connect,
                                       std::chrono::milliseconds send, RequestSentSignal sentSignal)
    : send_(send)
{
    if (sentSignal == RequestSentSignal::absent) {
        const bool tls = reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        if (!tls) {
            return;
        }
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, reply, [this, reply]() {
            if (reply->isRunning()) {
                // Set before abort(), which can emit finished synchronously, so that a handler run
                // from there already sees expired().
                expired_ = Phase::connect;
                reply->abort();
            }
        });
        connections_.append(QObject::connect(reply, &QNetworkReply::encrypted, reply, [this]() { timer_.stop(); }));
        connections_.append(
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this]() { timer_.stop(); }));
        timer_.start(connect);
        return;
    }
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, reply, [this, reply]() {
        if (reply->isRunning()) {
            expired_ = phase_;
            reply->abort();
        }
    });
    connections_.append(QObject::connect(reply, &QNetworkReply::encrypted, reply, [this]() {
        // A timer that has been stopped must not be started again by a late handshake signal, and
        // the send limit must start only once.
        if (timer_.isActive() && phase_ == Phase::connect) {
            phase_ = Phase::send;
            timer_.start(send_);
        }
    }));
    // Bytes of an answer also mean the request went out.
    connections_.append(QObject::connect(reply, &QNetworkReply::requestSent, reply, [this]() { timer_.stop(); }));
    connections_.append(
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this]() { timer_.stop(); }));
    timer_.start(connect);
}

ReplyPhaseDeadline::~ReplyPhaseDeadline()
{
    stop();
}

void ReplyPhaseDeadline::stop()
{
    timer_.stop();
    for (const auto& connection : connections_) {
        // The reply can outlive this object, and these handlers capture this, so they have to be
        // cut before it goes. Calling stop() again finds an empty list.
        QObject::disconnect(connection);
    }
    connections_.clear();
}

} // namespace tarlo
