#pragma once

#include <QString>

#include <exception>

namespace tarlo {

// A stable name of the error's type: the class name for the program's own
// exceptions (as their typeName() gives it), the demangled C++ name otherwise.
QString errorTypeName(const std::exception_ptr& error);
// The error's text form: "<type>: <what()>".
QString errorText(const std::exception_ptr& error);

} // namespace tarlo
