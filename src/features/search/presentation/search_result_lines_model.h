#pragma once

#include "features/library/presentation/keyed_list_model.h"
#include "features/settings/domain/settings_enums.h"

#include <QString>
#include <QVariantList>

namespace tarlo {

namespace search_line_enums {
Q_NAMESPACE
// QML reads each line's kind by these names.
enum class SearchLineKind { header, top, artist, genre, album, song, playlist, radio };
Q_ENUM_NS(SearchLineKind)
} // namespace search_line_enums
using search_line_enums::SearchLineKind;

// One line of the search results: a section header, the top results, or a
// row of one section. Keys are unique in the list: "<section>" for a
// header, "top" for the top results, "<section>-<id>" for a row.
struct SearchResultLine {
    QString key;
    SearchLineKind kind = SearchLineKind::header;
    // The section name ("artists", ..., "radio"); the header's kind as a
    // SearchResultType value, -1 for genres.
    QString section;
    int sectionKind = -1;
    QString itemId;
    QString title;
    QString subtitle;
    QString coverArt;
    bool external = false;
    // The playing station, or a song row of the queue's current item.
    bool current = false;
    // The header's "Show All" / "Show Less", empty without one.
    QString action;
    // A song row's album and duration in seconds (0 when unknown).
    QString album;
    int duration = 0;
    // The songs header: its section is expanded.
    bool expanded = false;
    // An album row's cover flies into the album page under this tag.
    QString heroTag;
    // The top results' cards: {key, title, subtitle, artworkId, external,
    // kind, itemId, accessibilityLabel, tint ("#rrggbb" or empty), heroTag}.
    QVariantList cards;
    bool operator==(const SearchResultLine&) const = default;
};

// The lines for QML, updated by a diff keyed by line key: rows that stay
// keep their delegates.
class SearchResultLinesModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,
        SectionRole,
        SectionKindRole,
        ItemIdRole,
        TitleRole,
        SubtitleRole,
        CoverArtRole,
        ExternalRole,
        CurrentRole,
        ActionRole,
        CardsRole,
        AlbumRole,
        DurationRole,
        ExpandedRole,
        HeroTagRole
    };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<SearchResultLine>& lines() const { return lines_; }
    void setLines(QList<SearchResultLine> lines);

private:
    QList<SearchResultLine> lines_;
};

} // namespace tarlo
