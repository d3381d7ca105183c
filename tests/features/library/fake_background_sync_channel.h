/*
 * Stands in for the platform end of the background sync channel. Calls going out through invoke()
 * are noted and answered from a map, and calls coming in are played by call(), which passes them
 * to the handler set last. A test fills answers or sets failing before the code under test runs.
 */
#pragma once

// The platform side of the background sync channel, in process.

#include "features/library/data/android_background_sync_entrypoint.h"

#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace tarlo::test {

class FakeBackgroundSyncChannel : public BackgroundSyncChannel {
public:
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    QCoro::Task<QVariant> invoke(QString method, QVariant) override
    {
        invoked.append(method);
        // The call is noted before this check, so failed calls appear in invoked too. As invoke()
        // is a coroutine, the exception reaches the caller when the task is awaited.
        if (failing) {
            throw std::runtime_error("no handler");
        }
        co_return answers.value(method);
    }
    // What the platform's call to the worker answers.
    QCoro::Task<QVariant> call(QString method, QVariant arguments = {}) { return handler_(method, arguments); }
    bool installed() const { return bool(handler_); }

    QStringList invoked;
    QVariantMap answers;
    bool failing = false;

private:
    Handler handler_;
};

inline QVariantMap backgroundCommand(QVariant profile, QVariant work, QVariant attempts)
{
    return {{QStringLiteral("profileKey"), profile}, {QStringLiteral("workId"), work},
            {QStringLiteral("attemptCount"), attempts}};
}

} // namespace tarlo::test
