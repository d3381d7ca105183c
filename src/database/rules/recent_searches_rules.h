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

void recordRecentSearch(Connection& connection, const QString& query, const QDateTime& now);
// Newest first, at most kRecentSearchLimit.
QStringList recentSearches(Connection& connection);

} // namespace tarlo
