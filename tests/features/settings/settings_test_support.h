#pragma once

#include "common/app_logger.h"
#include "features/settings/domain/app_settings.h"

#include <QUuid>
#include <QVariant>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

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

// The first `count` models of a settings stream; afterFirst (when given)
// runs once the first one has come.
inline QCoro::Task<std::vector<AppSettingsModel>> takeModels(QCoro::AsyncGenerator<AppSettingsModel> stream, int count,
                                                             std::function<QCoro::Task<void>()> afterFirst)
{
    std::vector<AppSettingsModel> models;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        models.push_back(*it);
        if (static_cast<int>(models.size()) == count) {
            break;
        }
        if (models.size() == 1 && afterFirst) {
            co_await afterFirst();
        }
        co_await ++it;
    }
    co_return models;
}

} // namespace tarlo::test
