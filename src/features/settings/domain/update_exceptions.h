#pragma once

#include <QString>

#include <stdexcept>

namespace tarlo {

// Base of the failures of the self-update code.
class UpdateException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString toString() const { return QString::fromUtf8(what()); }
    virtual const char* typeName() const { return "UpdateException"; }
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
