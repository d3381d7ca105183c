#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// Work that was cancelled through its CancellationToken (superseded
// navigation, a closed screen, a sign-out). Not a failure to report.
class OperationCancelledException : public std::runtime_error, public NamedError {
public:
    explicit OperationCancelledException(const QString& operation = {});

    const QString& operation() const { return operation_; }
    const char* typeName() const override { return "OperationCancelledException"; }

private:
    QString operation_;
};

} // namespace tarlo
