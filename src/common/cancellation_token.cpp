/*
 * Carries a one-way cancel signal from any thread to code that polls a flag, asks for an exception
 * or registers a callback. Copies of a token share one state object, whose mutex guards the reason
 * and whose Qt signal runs the callbacks.
 */
#include "common/cancellation_token.h"

#include "common/operation_cancelled_exception.h"

#include <QNetworkReply>

namespace tarlo {

CancellationToken::CancellationToken()
    : state_(std::make_shared<detail::CancellationState>())
{
}

void CancellationToken::cancel(const QString& reason) const
{
    {
        QMutexLocker lock(&state_->mutex);
        if (state_->cancelled.load()) {
            return;
        }
        state_->reason = reason;
        state_->cancelled.store(true);
    }
    // Emitted after the lock is released: a callback that runs directly may call reason(), which
    // takes the same non-recursive mutex.
    emit state_->cancellationRequested();
}

QString CancellationToken::reason() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->reason;
}

bool CancellationToken::isCancelled() const
{
    return state_->cancelled.load();
}

void CancellationToken::throwIfCancelled(const QString& operation) const
{
    if (isCancelled()) {
        throw OperationCancelledException(operation);
    }
}

QMetaObject::Connection CancellationToken::onCancelled(QObject* context, std::function<void()> callback) const
{
    if (!context || !callback) {
        return {};
    }
    // Connect first, then check: a cancel() in between would otherwise be
    // missed when it runs on another thread.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // A cancel() between connecting and checking can trigger both paths; the atomic exchange lets
    // only the first one run the callback.
    auto once = [fired, callback]() {
        if (!fired->exchange(true)) {
            callback();
        }
    };
    auto connection = QObject::connect(state_.get(), &detail::CancellationState::cancellationRequested, context, once);
    if (isCancelled()) {
        QObject::disconnect(connection);
        once();
        return {};
    }
    return connection;
}

void CancellationToken::guard(QNetworkReply* reply) const
{
    if (!reply) {
        return;
    }
    QPointer<QNetworkReply> watched = reply;
    // The reply is also the context, so its destruction ends the connection.
    onCancelled(reply, [watched]() {
        if (watched && watched->isRunning()) {
            watched->abort();
        }
    });
}

} // namespace tarlo
