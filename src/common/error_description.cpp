/*
 * Identifies a held exception by rethrowing it and letting the first matching catch clause name
 * it. errorText puts the name from typeNameOf before what(); typeNameOf asks NamedError first and
 * turns to the table of standard classes only when that does not match. Both accept a null pointer
 * and return "null" for it.
 */
#include "common/error_description.h"

#include <any>
#include <filesystem>
#include <functional>
#include <future>
#include <ios>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace tarlo {

namespace {

// Clauses are tried from top to bottom, so a derived class must stand above its bases:
// filesystem_error is a system_error, which is a runtime_error. A class not listed gets the name
// of its nearest listed base; std::regex_error, for instance, comes out as "std::runtime_error".
const char* standardTypeName(const std::exception_ptr& error)
{
    // The most derived class of each standard family first.
    try {
        // The pointer must not be null, since rethrowing a null one is undefined; typeNameOf tests
        // for that first.
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error&) {
        return "std::filesystem::filesystem_error";
    } catch (const std::ios_base::failure&) {
        return "std::ios_base::failure";
    } catch (const std::system_error&) {
        return "std::system_error";
    } catch (const std::future_error&) {
        return "std::future_error";
    } catch (const std::invalid_argument&) {
        return "std::invalid_argument";
    } catch (const std::domain_error&) {
        return "std::domain_error";
    } catch (const std::length_error&) {
        return "std::length_error";
    } catch (const std::out_of_range&) {
        return "std::out_of_range";
    } catch (const std::logic_error&) {
        return "std::logic_error";
    } catch (const std::range_error&) {
        return "std::range_error";
    } catch (const std::overflow_error&) {
        return "std::overflow_error";
    } catch (const std::underflow_error&) {
        return "std::underflow_error";
    } catch (const std::runtime_error&) {
        return "std::runtime_error";
    } catch (const std::bad_array_new_length&) {
        return "std::bad_array_new_length";
    } catch (const std::bad_alloc&) {
        return "std::bad_alloc";
    } catch (const std::bad_any_cast&) {
        return "std::bad_any_cast";
    } catch (const std::bad_cast&) {
        return "std::bad_cast";
    } catch (const std::bad_typeid&) {
        return "std::bad_typeid";
    } catch (const std::bad_optional_access&) {
        return "std::bad_optional_access";
    } catch (const std::bad_variant_access&) {
        return "std::bad_variant_access";
    } catch (const std::bad_function_call&) {
        return "std::bad_function_call";
    } catch (const std::bad_weak_ptr&) {
        return "std::bad_weak_ptr";
    } catch (const std::bad_exception&) {
        return "std::bad_exception";
    } catch (const std::exception&) {
        return "std::exception";
    } catch (...) {
        return "UnknownError";
    }
}

} // namespace

QString typeNameOf(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("null");
    }
    // NamedError goes first because the program's exceptions also derive from standard ones: a
    // FileSystemException would otherwise be named "std::runtime_error".
    try {
        std::rethrow_exception(error);
    } catch (const NamedError& e) {
        return QString::fromLatin1(e.typeName());
    } catch (...) {
        return QString::fromLatin1(standardTypeName(error));
    }
}

QString errorText(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // what() is read as UTF-8, the encoding toStdString() produces. std::runtime_error("x")
        // gives "std::runtime_error: x".
        return typeNameOf(error) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        // Without std::exception there is no what() to add, so a thrown int gives just
        // "UnknownError".
        return typeNameOf(error);
    }
}

} // namespace tarlo
