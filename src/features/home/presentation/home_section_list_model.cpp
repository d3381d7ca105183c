/*
 * Feeds the home sections to QML views and updates them in place. A caller hands setRows the
 * complete wanted list, and the model turns the difference from its own rows_ into remove, insert,
 * move and change notices, so attached views never see a reset. Views then read single fields
 * through data, under the names roleNames gives them. rows_ is the only state, and setRows alone
 * changes it.
 */
#include "features/home/presentation/home_section_list_model.h"

#include <QHash>

namespace tarlo {

int HomeSectionListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HomeSectionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) {
        return {};
    }
    const HomeSectionRow& row = rows_.at(index.row());
    switch (role) {
    case SectionIdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case BodyRole:
        // Enum values go out as plain ints, here and for layout and content, so QML compares them
        // as numbers.
        return int(row.body);
    case EmptyTitleRole:
        return row.emptyTitle;
    case EmptyMessageRole:
        return row.emptyMessage;
    case LayoutRole:
        return int(row.layout);
    case ContentRole:
        return int(row.content);
    case SeeAllRole:
        return row.seeAll;
    case CanRetryRole:
        return row.canRetry;
    case OnBackdropRole:
        return row.onBackdrop;
    case ItemsRole:
        return row.items;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeSectionListModel::roleNames() const
{
    return {{SectionIdRole, "sectionId"},   {TitleRole, "title"},
            {SubtitleRole, "subtitle"},     {BodyRole, "body"},
            {EmptyTitleRole, "emptyTitle"}, {EmptyMessageRole, "emptyMessage"},
            {LayoutRole, "layout"},         {ContentRole, "content"},
            {SeeAllRole, "seeAll"},         {CanRetryRole, "canRetry"},
            {OnBackdropRole, "onBackdrop"}, {ItemsRole, "items"}};
}

// Matches rows by id, which must be unique within a list. Going from A, B, C to C, A, D removes B,
// moves C to the front, finds A in place and inserts D: 3 is returned, and countChanged stays
// silent because the size is 3 again. A row that both moves and changes counts twice.
int HomeSectionListModel::setRows(const QList<HomeSectionRow>& rows)
{
    const int before = count();
    int told = 0;
    QHash<QString, int> wanted;
    for (int i = 0; i < rows.size(); ++i) {
        wanted.insert(rows.at(i).id, i);
    }
    // Runs from the back so that a removal does not shift the indexes still to be visited.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(rows_.at(i).id)) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
            ++told;
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        const HomeSectionRow& row = rows.at(i);
        int at = -1;
        // Rows before i already match the new list, so the search starts at i. A found row is
        // therefore at i or below it, and a move always goes up, where Qt takes the target row as
        // the plain final index.
        for (int j = i; j < rows_.size(); ++j) {
            if (rows_.at(j).id == row.id) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(i, row);
            endInsertRows();
            ++told;
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            endMoveRows();
            ++told;
        }
        // Compares after the move, so the changed row is announced at its final index. Naming no
        // roles tells views that any of them may have changed.
        if (!(rows_.at(i) == row)) {
            rows_[i] = row;
            emit dataChanged(index(i), index(i));
            ++told;
        }
    }
    if (count() != before) {
        emit countChanged();
    }
    return told;
}

QStringList HomeSectionListModel::ids() const
{
    QStringList ids;
    for (const HomeSectionRow& row : rows_) {
        ids.append(row.id);
    }
    return ids;
}

} // namespace tarlo
