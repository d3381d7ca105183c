#pragma once

#include "database/tables/recent_searches_table.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr int kRecentSearchLimit = 20;

// Stores the text trimmed, or moves the time of a text already stored (letter
// case counts). A blank text is not stored.
void recordRecentSearch(Connection& connection, const QString& query, const QDateTime& now);
// Newest first, at most kRecentSearchLimit.
QStringList recentSearches(Connection& connection);

} // namespace tarlo
