#pragma once

#include <QString>
#include <QStringList>

namespace tarlo {

// A list of texts stored as a compact JSON array of strings ("[]" when empty).
class StringListConverter {
public:
    static QString toSql(const QStringList& list);
    // Fails with RowReadException unless the text is a JSON array of strings.
    static QStringList fromSql(const QString& text);
};

} // namespace tarlo
