#pragma once

#include <QString>

namespace tarlo {

// A table or column name as an SQL identifier: in double quotes, inner
// quotes doubled, so a name can never end the identifier early.
inline QString quotedSqlIdentifier(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

inline QString quotedSqlIdentifier(const char* name)
{
    return quotedSqlIdentifier(QString::fromLatin1(name));
}

} // namespace tarlo
