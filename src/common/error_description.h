#pragma once

#include <QString>

#include <exception>

namespace tarlo {

// The program's exceptions name their type through this: typeid names are
// mangled, and logs and stored error records carry the name. The base of each
// exception family derives from it beside its standard exception.
class NamedError {
public:
    virtual ~NamedError() = default;
    virtual const char* typeName() const = 0;
};

// The type name of an error of any type: typeName() for the program's own
// exceptions, the class name for the standard library's, "UnknownError" for
// anything else thrown.
QString typeNameOf(const std::exception_ptr& error);
// The error's text form: "<type>: <what()>".
QString errorText(const std::exception_ptr& error);

} // namespace tarlo
