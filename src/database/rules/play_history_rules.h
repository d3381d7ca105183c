#pragma once

#include "database/tables/play_history_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tarlo {

class Connection;
class TarloDatabase;

inline constexpr char kRecordPlayFailedMessage[] = "Failed to record play history";

// One row per song and second: a second play within the same second is
// dropped. Fails like any statement (a song id without a songs row breaks
// the reference).
void insertPlayHistory(Connection& connection, const QString& songId, const QDateTime& now);

// The playback engine's record of a play, in a write of its own. A failure
// is logged ("Failed to record play history") and goes no further: history
// is never worth stopping playback for. The failure still passes through
// the database first, so its damage checks see it.
QCoro::Task<void> recordPlay(TarloDatabase& database, QString songId, QDateTime now);

} // namespace tarlo
