#pragma once

#include "database/database_interceptor.h"

#include <QObject>

#include <exception>
#include <memory>

namespace tarlo {

// Tells that a save failed because the disk is full: a write of the
// database refused with SQLITE_FULL, or a file write refused with ENOSPC.
// The shell turns it into one notice, so no setting or state is lost
// without the user hearing of it.
class DiskFullNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Emits diskFull() when the failure is one of a full disk; gives whether it was.
    bool report(const std::exception_ptr& error);

Q_SIGNALS:
    void diskFull();
};

// SQLite's SQLITE_FULL, or a file operation refused for want of space.
bool isDiskFullFailure(const std::exception_ptr& error);

// Reports the writer's failed operations to the notifier, on the thread that
// awaited them.
class DiskFullInterceptor final : public DatabaseInterceptor {
public:
    explicit DiskFullInterceptor(std::shared_ptr<DiskFullNotifier> notifier);
    void operationFailed(const OperationInfo& operation, const std::exception_ptr& error) override;

private:
    std::shared_ptr<DiskFullNotifier> notifier_;
};

} // namespace tarlo
