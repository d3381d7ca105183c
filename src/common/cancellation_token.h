#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QNetworkReply;

namespace tarlo {

namespace detail {

// Shared state of all copies of one token. Lives on the thread that made the
// token; cancel() may be called from any thread.
class CancellationState : public QObject {
    Q_OBJECT
public:
    std::atomic<bool> cancelled{false};
    QMutex mutex; // guards reason
    QString reason;

signals:
    void cancellationRequested();
};

} // namespace detail

// A copyable handle on one cancellation: every copy sees the same state, so
// the owner of the work keeps one copy and hands the others down the call
// chain. Cancelling is one-way and idempotent.
class CancellationToken {
public:
    CancellationToken();

    // The first cancel's reason is the one kept; later calls change nothing.
    void cancel(const QString& reason = {}) const;
    bool isCancelled() const;
    // Why the token was cancelled; empty while it is not, or when no reason
    // was given.
    QString reason() const;
    // Throws OperationCancelledException once the token is cancelled.
    void throwIfCancelled(const QString& operation = {}) const;

    // Runs `callback` once when the token is cancelled (at once, synchronously,
    // when it already is). Nothing runs after `context` is destroyed; the
    // callback runs on the context's thread.
    QMetaObject::Connection onCancelled(QObject* context, std::function<void()> callback) const;

    // Aborts the reply when the token is cancelled (at once when it already
    // is). The link ends with the reply. An aborted reply finishes with
    // QNetworkReply::OperationCanceledError; callers check the token after
    // awaiting it.
    void guard(QNetworkReply* reply) const;

    // Copies of one token compare equal.
    bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace tarlo
