#pragma once

#include "common/app_logger.h"

#include <QUuid>
#include <QVariant>

#include <optional>
#include <ostream>

// Readable gtest output for Qt values.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << "QVariant(" << value.typeName() << ", " << value.toString().toStdString() << ")";
}

namespace tarlo::test {

// Whether the application logger keeps entries in its rings here; tests of
// log lines skip themselves while it does not.
inline bool loggerKeepsWarnings()
{
    const QString probe = QStringLiteral("logger probe ") + QUuid::createUuid().toString();
    AppLogger::warning(probe);
    for (const auto& entry : AppLogger::warningEntries()) {
        if (entry.text.contains(probe)) {
            return true;
        }
    }
    return false;
}

inline int warningsContaining(const QString& text)
{
    int count = 0;
    for (const auto& entry : AppLogger::warningEntries()) {
        if (entry.text.contains(text)) {
            ++count;
        }
    }
    return count;
}

} // namespace tarlo::test
