#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarlo {

// A row of a queue list: the song and how many earlier rows hold the same
// song, so a song queued twice keeps two identities across reorders.
struct QueueRowKey {
    QString songId;
    int occurrence = 0;
    bool operator==(const QueueRowKey&) const = default;
};

// The occurrence of every position of the list. A list is counted once: a
// few recent lists are remembered by their shared data, so the rows of one
// list (the views ask row by row) do not count it again.
QList<int> queueRowOccurrences(const QStringList& ids);
// Index outside the list: an empty key.
QueueRowKey queueRowKey(const QStringList& ids, int index);
// The same ids, each as many times, in any order.
bool sameQueueMembers(const QStringList& a, const QStringList& b);

} // namespace tarlo
