/*
 * Rethrows a stored failure to sort it by type, and emits diskFull() when it stands for a full
 * disk. The interceptor passes on only the failures of operations marked onWriter, so a failed
 * read raises no notice.
 */
#include "database/disk_full_notifier.h"

#include "common/file_system_exception.h"
#include "database/sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <utility>

namespace tarlo {

bool isDiskFullFailure(const std::exception_ptr& error)
{
    // std::rethrow_exception must not be given a null pointer, so "no error" is answered before
    // the try.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& sqlite) {
        return sqlite.primaryCode() == SQLITE_FULL;
    } catch (const FileSystemException& file) {
        return file.isDiskFull();
    } catch (...) {
        return false;
    }
}

bool DiskFullNotifier::report(const std::exception_ptr& error)
{
    if (!isDiskFullFailure(error)) {
        return false;
    }
    emit diskFull();
    return true;
}

DiskFullInterceptor::DiskFullInterceptor(std::shared_ptr<DiskFullNotifier> notifier)
    : notifier_(std::move(notifier))
{
}

void DiskFullInterceptor::operationFailed(const OperationInfo& operation, const std::exception_ptr& error)
{
    if (operation.onWriter) {
        notifier_->report(error);
    }
}

} // namespace tarlo
