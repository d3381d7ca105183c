#pragma once

#include "common/error_description.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tarlo {

// Base of the failures of the self-update code.
class UpdateException : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    QString toString() const { return QString::fromUtf8(what()); }
    const char* typeName() const override { return "UpdateException"; }
};

// The downloaded update file or package does not match what the signed
// manifest promised. Its text: "Update download failed integrity
// verification".
class UpdateIntegrityException : public UpdateException {
public:
    UpdateIntegrityException();
    const char* typeName() const override { return "UpdateIntegrityException"; }
};

// Elevated installation is not possible here: no pkexec, no apt-get or dnf,
// or not authorised.
class UpdateElevationUnavailableException : public UpdateException {
public:
    UpdateElevationUnavailableException();
    const char* typeName() const override { return "UpdateElevationUnavailableException"; }
};

// The user dismissed the authentication prompt.
class UpdateCancelledException : public UpdateException {
public:
    UpdateCancelledException();
    const char* typeName() const override { return "UpdateCancelledException"; }
};

// A step of the self-updater met a state it cannot go on from (no address,
// no integrity data, a work directory that is not empty).
class UpdateStateError : public UpdateException {
public:
    using UpdateException::UpdateException;
    const char* typeName() const override { return "StateError"; }
};

// The update path of this installation does not exist here.
class UpdateUnsupportedError : public UpdateException {
public:
    using UpdateException::UpdateException;
    const char* typeName() const override { return "UnsupportedError"; }
};

// A program the updater ran failed.
class UpdateProcessException : public UpdateException {
public:
    UpdateProcessException(QString program, QStringList arguments, const QString& message, int errorCode);
    const QString& program() const { return program_; }
    const QStringList& arguments() const { return arguments_; }
    int errorCode() const { return errorCode_; }
    const char* typeName() const override { return "ProcessException"; }

private:
    QString program_;
    QStringList arguments_;
    int errorCode_;
};

} // namespace tarlo
