#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// Base of the failures of the settings code. typeName() is stable text that
// logs and stored error records may carry (typeid names are mangled).
class SettingsException : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    const char* typeName() const override { return "SettingsException"; }
};

// A value outside its allowed range, naming the argument it was passed as.
class SettingsRangeException : public SettingsException {
public:
    SettingsRangeException(QString argumentName, qint64 value, qint64 minimum, qint64 maximum);
    const char* typeName() const override { return "SettingsRangeException"; }
    const QString& argumentName() const { return argumentName_; }
    qint64 value() const { return value_; }

private:
    QString argumentName_;
    qint64 value_;
};

// An argument that is not one of the accepted values.
class SettingsArgumentException : public SettingsException {
public:
    SettingsArgumentException(QString argumentName, QString message, QString invalidValue);
    const char* typeName() const override { return "SettingsArgumentException"; }
    const QString& argumentName() const { return argumentName_; }
    const QString& message() const { return message_; }
    const QString& invalidValue() const { return invalidValue_; }

private:
    QString argumentName_;
    QString message_;
    QString invalidValue_;
};

} // namespace tarlo
