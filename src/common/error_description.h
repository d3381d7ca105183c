#pragma once

#include <QString>

#include <exception>

namespace tarlo {

// A stable name of the error's type: typeName() where the type has one,
// otherwise the demangled C++ type name.
QString errorTypeName(const std::exception_ptr& error);
// The error's text form: "<type>: <what()>".
QString errorText(const std::exception_ptr& error);

} // namespace tarlo
