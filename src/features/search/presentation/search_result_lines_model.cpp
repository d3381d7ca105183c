/*
 * Presents the search result lines to Qt views as a flat list model. A view learns the role names
 * from roleNames and reads one field at a time through data, while setLines replaces the whole
 * list by way of applyRows.
 */
#include "features/search/presentation/search_result_lines_model.h"

namespace tarlo {

int SearchResultLinesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant SearchResultLinesModel::data(const QModelIndex& index, int role) const
{
    // An index kept from a longer list may point past the end, and lines_.at needs a row in range.
    if (!index.isValid() || index.row() >= lines_.size()) {
        return {};
    }
    const SearchResultLine& line = lines_.at(index.row());
    switch (role) {
    case KeyRole:
        return line.key;
    case KindRole:
        return QVariant::fromValue(line.kind);
    case SectionRole:
        return line.section;
    case SectionKindRole:
        return line.sectionKind;
    case ItemIdRole:
        return line.itemId;
    case TitleRole:
        return line.title;
    case SubtitleRole:
        return line.subtitle;
    case CoverArtRole:
        return line.coverArt;
    case ExternalRole:
        return line.external;
    case CurrentRole:
        return line.current;
    case ActionRole:
        return line.action;
    case CardsRole:
        return line.cards;
    case AlbumRole:
        return line.album;
    case DurationRole:
        return line.duration;
    case ExpandedRole:
        return line.expanded;
    case HeroTagRole:
        return line.heroTag;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultLinesModel::roleNames() const
{
    // Delegates bind to these names, so renaming one breaks them without a compile error. A new
    // role needs an entry here and a case in data.
    return {{KeyRole, "lineKey"},         {KindRole, "kind"},         {SectionRole, "section"},
            {SectionKindRole, "sectionKind"}, {ItemIdRole, "itemId"}, {TitleRole, "lineTitle"},
            {SubtitleRole, "lineSubtitle"}, {CoverArtRole, "coverArt"}, {ExternalRole, "external"},
            {CurrentRole, "current"},       {ActionRole, "action"},     {CardsRole, "cards"},
            {AlbumRole, "album"},           {DurationRole, "duration"}, {ExpandedRole, "expanded"},
            {HeroTagRole, "heroTag"}};
}

void SearchResultLinesModel::setLines(QList<SearchResultLine> lines)
{
    // The key identifies a line across two lists, while the full comparison tells whether its
    // content differs. A line whose subtitle alone changed therefore has the same key but compares
    // unequal.
    applyRows(
        lines_, std::move(lines), [](const SearchResultLine& line) { return line.key; },
        [](const SearchResultLine& a, const SearchResultLine& b) { return a == b; });
}

} // namespace tarlo
