#pragma once

#include <QList>
#include <QStringList>

#include <optional>

namespace tarlo {

// The unshuffled places of a shuffled play order, merged with what the
// previous unshuffled order knew.
struct UnshuffledOrder {
    // One 0-based place per play-order entry.
    QList<qint64> places;
    // The song ids in unshuffled order.
    QStringList ids;
};

// Entries are keyed by (song id, occurrence of that id in its own list), so a
// song queued twice keeps two places. Entries new to the play order go
// after their play-order predecessor; new entries past the last known one
// are appended in play order.
UnshuffledOrder mergeUnshuffledOrder(const QStringList& playOrder, const QStringList& originalOrder);

} // namespace tarlo
