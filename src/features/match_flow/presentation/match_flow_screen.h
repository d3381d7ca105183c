#pragma once

#include "database/daos/match_flow_dao.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

inline constexpr char kMatchFlowSaveFailedMessage[] = "Could not save Match Flow. Try again.";

QString matchFlowFailureMessage(MatchFlowFailure failure);

struct MatchFlowNotices {
    std::function<bool()> mounted;
    // A rule of the flows was broken (information).
    std::function<void(const QString&)> showInfo;
    std::function<void(const QString&)> showError;
};

// Runs a write of the match flow screen: a broken rule shows its message,
// any other failure the error notice; never throws. True when it saved.
QCoro::Task<bool> saveMatchFlowGuarded(MatchFlowNotices notices, QCoro::Task<void> operation);

// One flow card's view state: expanded or not, and the order shown while a
// reorder is being saved.
class MatchFlowCardState {
public:
    explicit MatchFlowCardState(MatchFlowWithSongs flow);

    const MatchFlowWithSongs& flow() const { return flow_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }
    // The optimistic order while one is pending, else the stored songs.
    const QList<MatchFlowEntry>& shownEntries() const;
    QStringList shownIds() const;
    const std::optional<QStringList>& expectedSongIds() const { return expected_; }

    // A reorder shown at once; none for an index out of range.
    struct Reorder {
        QString songId;
        int newIndex = 0;
        QList<MatchFlowEntry> kept;
        QStringList expected;
    };
    std::optional<Reorder> beginReorder(int oldIndex, int newIndex);
    // The save of `reorder` failed: its order goes back, unless a newer
    // reorder has replaced it meanwhile.
    void reorderFailed(const Reorder& reorder);
    // The stream delivered the flow again.
    void receive(MatchFlowWithSongs flow);

private:
    MatchFlowWithSongs flow_;
    bool expanded_ = false;
    std::optional<QList<MatchFlowEntry>> optimistic_;
    std::optional<QStringList> expected_;
};

// Shows the move at once and saves it; a failed save puts the earlier order
// back (unless a newer move replaced it).
QCoro::Task<bool> reorderMatchFlow(MatchFlowCardState* card, MatchFlowDao* dao, MatchFlowNotices notices, int oldIndex,
                                   int newIndex);

} // namespace tarlo
