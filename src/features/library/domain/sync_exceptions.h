#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// The run was cancelled; budgeted requests refuse to start after a cancel.
class SyncCancelledException : public std::runtime_error, public NamedError {
public:
    SyncCancelledException()
        : std::runtime_error("sync was cancelled.")
    {
    }
    QString toString() const { return QStringLiteral("SyncCancelledException: sync was cancelled."); }
    const char* typeName() const override { return "SyncCancelledException"; }
};

// The current network may no longer be used for the run.
class SyncNetworkDeferredException : public std::runtime_error, public NamedError {
public:
    explicit SyncNetworkDeferredException(const QString& message = QStringLiteral("Sync deferred by network policy."))
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }
    QString toString() const { return QStringLiteral("SyncNetworkDeferredException: ") + message_; }
    const char* typeName() const override { return "SyncNetworkDeferredException"; }

private:
    QString message_;
};

} // namespace tarlo
