#pragma once

#include "database/tables/play_history_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// One row per song and second: a second play within the same second is dropped.
void recordPlay(Connection& connection, const QString& songId, const QDateTime& now);

} // namespace tarlo
