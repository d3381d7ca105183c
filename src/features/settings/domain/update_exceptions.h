#pragma once

#include "common/error_description.h"

#include <QString>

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

} // namespace tarlo
