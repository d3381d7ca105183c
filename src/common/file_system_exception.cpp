#include "common/file_system_exception.h"

namespace tarlo {

FileSystemException::FileSystemException(const QString& message, const QString& path, std::optional<OsError> osError)
    : std::runtime_error((path.isEmpty() ? message : message + QStringLiteral(", path = '") + path + u'\'').toStdString())
    , message_(message)
    , path_(path)
    , osError_(std::move(osError))
{
}

} // namespace tarlo
