#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace tarlo {

// A list model whose rows carry a stable key. A new list reaches the view
// as removals, moves, insertions and changed rows, never as a reset: a reset
// loses the scroll position and rebuilds every delegate.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // Replaces rows by next. Keys must be unique within a list.
    template <typename Row, typename KeyOf, typename Same>
    void applyRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same);
};

template <typename Row, typename KeyOf, typename Same>
void KeyedListModel::applyRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same)
{
    const qsizetype before = rows.size();
    QHash<QString, int> wanted;
    wanted.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        wanted.insert(keyOf(next.at(i)), i);

    // Rows that go, back to front in contiguous runs.
    for (int i = int(rows.size()) - 1; i >= 0;) {
        if (wanted.contains(keyOf(rows.at(i)))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(keyOf(rows.at(first - 1))))
            --first;
        beginRemoveRows({}, first, i);
        rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Walk the wanted order: keep, move up, or insert runs of new rows.
    QHash<QString, int> present;
    present.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        present.insert(keyOf(rows.at(i)), i);
    bool positionsStale = false;
    for (int i = 0; i < next.size();) {
        const QString key = keyOf(next.at(i));
        if (i < rows.size() && keyOf(rows.at(i)) == key) {
            if (!same(rows.at(i), next.at(i))) {
                rows[i] = next.at(i);
                emit dataChanged(index(i), index(i));
            }
            ++i;
            continue;
        }
        if (positionsStale) {
            present.clear();
            for (int j = i; j < rows.size(); ++j)
                present.insert(keyOf(rows.at(j)), j);
            positionsStale = false;
        }
        const auto found = present.constFind(key);
        if (found != present.cend() && *found > i) {
            const int from = *found;
            beginMoveRows({}, from, from, {}, i);
            rows.move(from, i);
            endMoveRows();
            positionsStale = true;
            continue;
        }
        int end = i;
        while (end < next.size() && !present.contains(keyOf(next.at(end))))
            ++end;
        beginInsertRows({}, i, end - 1);
        for (int j = i; j < end; ++j)
            rows.insert(j, next.at(j));
        endInsertRows();
        positionsStale = true;
        i = end;
    }
    if (rows.size() != before)
        emit countChanged();
}

} // namespace tarlo
