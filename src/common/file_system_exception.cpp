/*
 * Builds file errors whose what() text includes the path, while message() stays without it.
 */
#include "common/file_system_exception.h"

#include <cerrno>
#include <cstring>

namespace tarlo {

OsError OsError::fromCode(int code)
{
    return OsError{code, QString::fromLocal8Bit(std::strerror(code))};
}

bool FileSystemException::isDiskFull() const
{
    // Without an OsError the cause is unknown and the answer is false.
    return osError_ && (osError_->code == ENOSPC || osError_->code == EDQUOT);
}

// "Cannot open" with "/a" gives "Cannot open, path = '/a'".
FileSystemException::FileSystemException(const QString& message, const QString& path, std::optional<OsError> osError)
    : std::runtime_error((path.isEmpty() ? message : message + QStringLiteral(", path = '") + path + u'\'').toStdString())
    , message_(message)
    , path_(path)
    , osError_(std::move(osError))
{
}

} // namespace tarlo
