#pragma once

#include "common/error_description.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

// The operating system's error behind a failed file operation.
struct OsError {
    int code = 0;
    QString message;
    bool operator==(const OsError&) const = default;

    // The error number with the system's text for it.
    static OsError fromCode(int code);
};

// A failed file or directory operation: what failed and on which path.
class FileSystemException : public std::runtime_error, public NamedError {
public:
    explicit FileSystemException(const QString& message, const QString& path = {},
                                 std::optional<OsError> osError = std::nullopt);

    QString message() const { return message_; }
    QString path() const { return path_; }
    const std::optional<OsError>& osError() const { return osError_; }
    // The file system had no room left (no space, or the user's quota).
    bool isDiskFull() const;
    const char* typeName() const override { return "FileSystemException"; }

private:
    QString message_;
    QString path_;
    std::optional<OsError> osError_;
};

} // namespace tarlo
