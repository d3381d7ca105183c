#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// Base of the failures of schema creation and upgrade.
class SchemaException : public std::runtime_error, public NamedError {
public:
    explicit SchemaException(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }
    const char* typeName() const override { return "SchemaException"; }

private:
    QString message_;
};

// A file of a schema version this release cannot upgrade yet. The file is
// left as it was.
class SchemaUpgradeUnavailableException : public SchemaException {
public:
    explicit SchemaUpgradeUnavailableException(qint64 storedVersion);
    qint64 storedVersion() const { return storedVersion_; }
    const char* typeName() const override { return "SchemaUpgradeUnavailableException"; }

private:
    qint64 storedVersion_;
};

// A file written by a newer release (a schema version above ours). Rebuilding
// it would destroy the user's library and lowering its version would make the
// newer release misread it, so it is refused and left as it was.
class SchemaFromNewerReleaseException : public SchemaException {
public:
    explicit SchemaFromNewerReleaseException(qint64 storedVersion);
    qint64 storedVersion() const { return storedVersion_; }
    const char* typeName() const override { return "SchemaFromNewerReleaseException"; }

private:
    qint64 storedVersion_;
};

} // namespace tarlo
