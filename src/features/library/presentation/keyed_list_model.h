#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace tarlo {

// A list model whose rows carry a stable key. A new list reaches the view
// as removals, moves, insertions and changed rows, never as a reset: a reset
// loses the scroll position and rebuilds every delegate.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The ListView that shows the rows, set from QML where a key filters a
    // long list or clears its filter. A view makes an item for each new row
    // it shows before it lets go of the rows pushed out, so a cleared filter
    // would make every row in view afresh, and an edit in many runs costs
    // each run; with the view known, the rows from its top on take the new
    // rows in place and keep their items, and the rest moves in two runs.
    Q_PROPERTY(QObject* view READ view WRITE setView NOTIFY viewChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    QObject* view() const { return view_; }
    void setView(QObject* view)
    {
        if (view_ != view) {
            view_ = view;
            emit viewChanged();
        }
    }

signals:
    void countChanged();
    void viewChanged();

protected:
    // Replaces rows by next. Keys must be unique within a list; keyOf gives
    // any hashable key. True when a shown row changed (went, arrived, moved
    // or was updated).
    template <typename Row, typename KeyOf, typename Same>
    bool applyRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same);

    // The same for a model that reads a row through rowIndex() and counts
    // with shownCount(): the rows that go leave in one sweep, and when the
    // kept rows keep their order the new ones arrive in another, so scattered
    // removals or insertions cost the list's length once, not its length for
    // each gap.
    template <typename Row, typename KeyOf, typename Same>
    bool applySweptRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same);
    // Where a shown row sits in the list while a sweep is under way.
    int rowIndex(int row) const { return row < gapStart_ ? row : row + gapSize_; }
    int shownCount(qsizetype stored) const { return int(stored) - gapSize_; }

private:
    template <typename Row, typename KeyOf>
    using KeyType = std::decay_t<std::invoke_result_t<KeyOf&, const Row&>>;

    // A list filled for the first time: one insertion, no keys to match.
    template <typename Row>
    bool fillEmpty(QList<Row>& rows, QList<Row> next);
    template <typename Row, typename KeyOf, typename Same>
    void placeRows(QList<Row>& rows, const QList<Row>& next, KeyOf keyOf, Same same);
    // placeRows for rows that are next without its new rows, in next's order.
    template <typename Row, typename KeyOf, typename Same>
    void sweepInRows(QList<Row>& rows, const QList<Row>& next, KeyOf keyOf, Same same);
    // applySweptRows for a view told of this model, when rows go or come in
    // many runs: the rows from the view's top on take the new rows in place
    // (their items stay), the rest goes and comes in one run above the view
    // and one below it. False, with nothing done, when there is no such
    // view or few runs.
    template <typename Row, typename KeyOf>
    bool refillFromTop(QList<Row>& rows, const QList<Row>& next, KeyOf keyOf);
    // The first row the view shows (under its header); -1 for none.
    int viewTopRow() const;
    QPointer<QObject> view_;

    // During a sweep the rows [gapStart_, gapStart_ + gapSize_) are no
    // longer shown: kept rows move down over them as the sweep passes.
    int gapStart_ = 0;
    int gapSize_ = 0;
    // A row signal went out during the current apply.
    bool edited_ = false;
};

template <typename Row, typename KeyOf, typename Same>
bool KeyedListModel::applyRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same)
{
    edited_ = false;
    if (rows.isEmpty())
        return fillEmpty(rows, std::move(next));
    const qsizetype before = rows.size();
    QHash<KeyType<Row, KeyOf>, int> wanted;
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
        edited_ = true;
        i = first - 1;
    }

    placeRows(rows, next, keyOf, same);
    if (rows.size() != before)
        emit countChanged();
    return edited_;
}

template <typename Row>
bool KeyedListModel::fillEmpty(QList<Row>& rows, QList<Row> next)
{
    if (next.isEmpty())
        return false;
    beginInsertRows({}, 0, int(next.size()) - 1);
    rows = std::move(next);
    endInsertRows();
    emit countChanged();
    return true;
}

template <typename Row, typename KeyOf, typename Same>
void KeyedListModel::placeRows(QList<Row>& rows, const QList<Row>& next, KeyOf keyOf, Same same)
{
    // Walk the wanted order: keep, move up, or insert runs of new rows. Only
    // a move needs a position, and moves are rare (a filter keeps the order):
    // the position is looked up from i on when one happens.
    QSet<KeyType<Row, KeyOf>> present;
    present.reserve(rows.size());
    for (const Row& row : rows)
        present.insert(keyOf(row));
    for (int i = 0; i < next.size();) {
        const KeyType<Row, KeyOf> key = keyOf(next.at(i));
        if (i < rows.size() && keyOf(rows.at(i)) == key) {
            if (!same(rows.at(i), next.at(i))) {
                rows[i] = next.at(i);
                edited_ = true;
                emit dataChanged(index(i), index(i));
            }
            ++i;
            continue;
        }
        if (present.contains(key)) {
            int from = i + 1;
            while (from < rows.size() && keyOf(rows.at(from)) != key)
                ++from;
            beginMoveRows({}, from, from, {}, i);
            rows.move(from, i);
            endMoveRows();
            edited_ = true;
            continue;
        }
        int end = i;
        while (end < next.size() && !present.contains(keyOf(next.at(end))))
            ++end;
        beginInsertRows({}, i, end - 1);
        if (i == rows.size()) {
            for (int j = i; j < end; ++j)
                rows.append(next.at(j));
        } else {
            // One shift of the rows below for the whole run.
            rows.insert(i, end - i, Row{});
            for (int j = i; j < end; ++j)
                rows[j] = next.at(j);
        }
        endInsertRows();
        edited_ = true;
        i = end;
    }
}

template <typename Row, typename KeyOf, typename Same>
bool KeyedListModel::applySweptRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, Same same)
{
    edited_ = false;
    const qsizetype before = rows.size();
    if (rows.isEmpty())
        return fillEmpty(rows, std::move(next));
    if (refillFromTop(rows, next, keyOf)) {
        if (rows.size() != before)
            emit countChanged();
        return true;
    }
    QHash<KeyType<Row, KeyOf>, int> wanted;
    wanted.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        wanted.insert(keyOf(next.at(i)), i);

    // Front to back: shown rows are [0, gapStart_) and [gapStart_ + gapSize_,
    // size). A run that goes is announced while still shown, then joins the
    // gap; a kept row moves down to the gap's start, which shows the same list.
    gapStart_ = 0;
    gapSize_ = 0;
    const int size = int(rows.size());
    for (int read = 0; read < size;) {
        if (wanted.contains(keyOf(rows.at(read)))) {
            if (gapSize_ > 0)
                rows[gapStart_] = std::move(rows[read]);
            ++gapStart_;
            ++read;
            continue;
        }
        int end = read + 1;
        while (end < size && !wanted.contains(keyOf(rows.at(end))))
            ++end;
        beginRemoveRows({}, gapStart_, gapStart_ + (end - read) - 1);
        gapSize_ += end - read;
        endRemoveRows();
        edited_ = true;
        read = end;
    }
    // The gap now ends the list: dropping it changes nothing shown.
    rows.resize(gapStart_);
    gapStart_ = 0;
    gapSize_ = 0;

    bool inOrder = true;
    for (int i = 1; i < rows.size() && inOrder; ++i)
        inOrder = wanted.value(keyOf(rows.at(i - 1))) < wanted.value(keyOf(rows.at(i)));
    if (inOrder && rows.size() < next.size())
        sweepInRows(rows, next, keyOf, same);
    else
        placeRows(rows, next, keyOf, same);
    if (rows.size() != before)
        emit countChanged();
    return edited_;
}

template <typename Row, typename KeyOf, typename Same>
void KeyedListModel::sweepInRows(QList<Row>& rows, const QList<Row>& next, KeyOf keyOf, Same same)
{
    // The list grows to its new length with the kept rows at its end, behind
    // a gap as long as the new rows; front to back, each kept row moves down
    // to the gap's start and each run of new rows fills the gap from there.
    const int kept = int(rows.size());
    const int total = int(next.size());
    rows.resize(total);
    for (int j = kept - 1; j >= 0; --j)
        rows[j + total - kept] = std::move(rows[j]);
    gapStart_ = 0;
    gapSize_ = total - kept;
    for (int i = 0; i < total;) {
        const int at = gapStart_ + gapSize_; // the next kept row
        if (at < total && keyOf(rows.at(at)) == keyOf(next.at(i))) {
            if (gapSize_ > 0)
                rows[gapStart_] = std::move(rows[at]);
            if (!same(rows.at(gapStart_), next.at(i))) {
                rows[gapStart_] = next.at(i);
                edited_ = true;
                emit dataChanged(index(i), index(i));
            }
            ++gapStart_;
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < total && (at >= total || keyOf(next.at(end)) != keyOf(rows.at(at))))
            ++end;
        beginInsertRows({}, i, end - 1);
        for (int j = i; j < end; ++j)
            rows[gapStart_++] = next.at(j);
        gapSize_ -= end - i;
        endInsertRows();
        edited_ = true;
        i = end;
    }
    gapStart_ = 0;
    gapSize_ = 0;
}

inline int KeyedListModel::viewTopRow() const
{
    qreal y = view_->property("contentY").toReal();
    // Rows start below the header while it shows.
    if (QObject* header = view_->property("headerItem").value<QObject*>()) {
        y = std::max(y, header->property("y").toReal() + header->property("height").toReal());
    }
    const auto rowAt = [this](qreal at) {
        int row = -1;
        QMetaObject::invokeMethod(view_, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 1), Q_ARG(qreal, at));
        return row;
    };
    // A row that ends right at the top edge is still the view's first.
    const int above = rowAt(y - 0.5);
    return above >= 0 ? above : rowAt(y + 0.5);
}

template <typename Row, typename KeyOf>
bool KeyedListModel::refillFromTop(QList<Row>& rows, const QList<Row>& next, KeyOf keyOf)
{
    // Below this many runs the edit is told as it is: a row or two that go
    // or come keep every item in view.
    constexpr int kRefillRuns = 16;
    // Rows enough for the tallest window.
    constexpr int kRewritten = 64;
    if (!view_ || rows.isEmpty() || next.isEmpty())
        return false;
    const int top = viewTopRow();
    if (top < 0 || top >= rows.size())
        return false;
    // The two lists walked side by side, with no table of keys (it costs
    // more than the rest of this edit): at a row that differs, the longer
    // rest of the two is taken to hold it. That is exact for rows that only
    // go (a key) or only come (a filter cleared), and only a guess at the
    // runs otherwise. The top row's place shows what follows the last kept
    // row above it, as the plain edit shows it.
    enum Kind { kept, going, coming };
    const int size = int(rows.size());
    const int total = int(next.size());
    int runs = 0;
    int from = 0;
    Kind last = kept;
    for (int i = 0, j = 0; (i < size || j < total) && (runs < kRefillRuns || i < top);) {
        Kind now = coming;
        if (i < size && j < total && keyOf(rows.at(i)) == keyOf(next.at(j))) {
            now = kept;
            if (i < top)
                from = j + 1;
            ++i;
            ++j;
        } else if (i < size && (j >= total || size - i > total - j)) {
            now = going;
            ++i;
        } else {
            ++j;
        }
        if (now != kept && now != last)
            ++runs;
        last = now;
    }
    if (runs < kRefillRuns)
        return false;
    if (from >= next.size())
        return false;
    // The long list is replaced, never edited where it is: it may be shared
    // with where it came from, and a copy of it all costs more than the
    // whole edit.
    const int rewritten = std::min({kRewritten, int(rows.size()) - top, int(next.size()) - from});
    // Below the view the rows after a screenful from the top go in one run.
    if (top + rewritten < rows.size()) {
        beginRemoveRows({}, top + rewritten, int(rows.size()) - 1);
        rows = rows.first(top + rewritten);
        endRemoveRows();
    }
    // Above the view, where no row has an item, one run comes or goes.
    if (from > top) {
        beginInsertRows({}, 0, from - top - 1);
        QList<Row> grown = next.first(from - top);
        grown.append(rows);
        rows = std::move(grown);
        endInsertRows();
    } else if (from < top) {
        beginRemoveRows({}, 0, top - from - 1);
        rows = rows.sliced(top - from);
        endRemoveRows();
    }
    // The rows left take their new rows in place, those in view keeping
    // their items; the rest of the new rows comes in one run below.
    for (int i = 0; i < from + rewritten; ++i)
        rows[i] = next.at(i);
    emit dataChanged(index(0), index(from + rewritten - 1));
    if (rows.size() < next.size()) {
        beginInsertRows({}, int(rows.size()), int(next.size()) - 1);
        rows = next;
        endInsertRows();
    }
    edited_ = true;
    return true;
}

} // namespace tarlo
