#pragma once

#include <QString>

#include <stdexcept>

namespace tarlo {

// Work that was cancelled through its CancellationToken (superseded
// navigation, a closed screen, a sign-out). Not a failure to report.
class OperationCancelledException : public std::runtime_error {
public:
    explicit OperationCancelledException(const QString& operation = {});

    const QString& operation() const { return operation_; }
    static const char* typeName() { return "OperationCancelledException"; }

private:
    QString operation_;
};

} // namespace tarlo
