#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarlo {

// The fold used wherever typed text meets library text (also inside the SQL
// function tarlo_fold). Does not change case: callers lower-case first.
QString foldSearchText(const QString& text);
// Lower-cased, folded, words separated by single spaces, trimmed.
QString normalizeSearchText(const QString& text);
bool anyFieldContains(const QString& normalizedQuery, const std::vector<std::optional<QString>>& fields);
QSet<QString> initialsKeys(const QString& name);
std::optional<QString> initialsQuery(const QString& query);

// What the SQL function tarlo_fold computes: Unicode lower-casing, then the
// fold. Separators are kept.
QString tarloFoldSql(const QString& text);

} // namespace tarlo
