#include "common/error_description.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tarlo {
namespace {

QString demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    QString text = status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type.name());
    // Our exception classes are known by their own names.
    if (text.startsWith(QLatin1String("tarlo::"))) {
        text.remove(0, 7);
    }
    return text;
}

} // namespace

QString errorTypeName(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangled(typeid(e));
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangled(*type) : QStringLiteral("unknown");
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
        return errorTypeName(error) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return errorTypeName(error);
    }
}

} // namespace tarlo
