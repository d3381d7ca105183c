#pragma once

#include "database/rules/match_flows_rules.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

// The user's match flows: a master song and the songs that follow it. The
// song edits each run in one transaction and leave the flow numbered
// 0..n-1; a refused edit throws MatchFlowException and changes nothing.
// Song ids are trimmed; an empty one makes the edit do nothing.
class MatchFlowDao {
public:
    using Clock = std::function<QDateTime()>;

    explicit MatchFlowDao(TarloDatabase& database, Clock clock = {});

    // The database's definitions of the tables this object keeps.
    const MatchFlowsTable& matchFlowsTable() const;
    const MatchFlowSongsTable& matchFlowSongsTable() const;

    // Every flow, newest first, each with its songs; again after every
    // committed change of the flows, their songs or the songs table.
    std::unique_ptr<Watch<QList<MatchFlowWithSongs>>> watchFlows();
    QCoro::Task<QString> createFlow();
    QCoro::Task<void> renameFlow(QString flowId, QString name);
    QCoro::Task<void> setFlowEnabled(QString flowId, bool enabled);
    QCoro::Task<int> deleteFlow(QString flowId);
    QCoro::Task<void> addSong(QString flowId, QString songId);
    QCoro::Task<void> removeSong(QString flowId, QString songId);
    QCoro::Task<void> moveSong(QString flowId, QString songId, int newPosition);
    // Ordered by sort_order, then song id.
    QCoro::Task<QList<MatchFlowSongsTableData>> getFlowSongs(QString flowId);
    // Writes the present fields of the change set to the flow's row.
    QCoro::Task<void> updateFlow(QString flowId, MatchFlowsTableCompanion change);
    QCoro::Task<void> touchFlow(QString flowId, QDateTime at);
    // Each master of an enabled flow replaced by its flow, master first.
    QCoro::Task<MatchFlowExpansion> expandMatchFlows(QStringList songIds, bool expand, int startIndex);

private:
    QDateTime now() const;

    TarloDatabase& database_;
    Clock clock_;
};

} // namespace tarlo
