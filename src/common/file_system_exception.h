#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// A failed file or directory operation: what failed and on which path.
class FileSystemException : public std::runtime_error, public NamedError {
public:
    explicit FileSystemException(const QString& message, const QString& path = {});

    QString message() const { return message_; }
    QString path() const { return path_; }
    const char* typeName() const override { return "FileSystemException"; }

private:
    QString message_;
    QString path_;
};

} // namespace tarlo
