#pragma once

#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

struct AlbumYearSection;

// ---- letter groups ----

// The group letter of a name: the first code unit upper-cased (fully, so
// "ß" gives "SS") when that holds a Latin letter, else "#".
QString artistLetterKey(const QString& name);

// Letters and names both in code-unit order ("#" first; ABBA, Abba, abba).
using ArtistLetterGroups = std::map<QString, QList<ArtistsTableData>>;
ArtistLetterGroups groupArtistsByLetter(const QList<ArtistsTableData>& artists);

// One row of the flattened artist list: a letter header (no artist) or an
// artist under it.
struct ArtistListItem {
    QString letter;
    std::optional<ArtistsTableData> artist;
};

struct ArtistListItems {
    QList<ArtistListItem> items;
    // Letter to the index of its header, in order: the rail's labels.
    QList<std::pair<QString, int>> letterIndex;
    QStringList letters() const;
    int headerIndexOf(const QString& letter) const;
};
ArtistListItems buildArtistListItems(const QList<ArtistsTableData>& filtered);

// The letter to highlight after the groups changed: kept while it still is
// a group, else the first letter, none without groups.
std::optional<QString> reconcileActiveLetter(const std::optional<QString>& active, const ArtistListItems& items);

// ---- year list ----

// A year header (no albums) or a row of one or two albums.
struct YearListItem {
    QString label;
    bool isYearless = false;
    std::optional<int> decade;
    QList<AlbumsTableData> albums;
    bool isHeader() const { return albums.isEmpty(); }
};

struct YearListItems {
    QList<YearListItem> items;
    // Decade label ("1990s") to its newest year's header, in order.
    QList<std::pair<QString, int>> railTargets;
    QStringList railLabels() const;
    std::optional<int> targetOf(const QString& label) const;
};
QString decadeLabel(int decade);
YearListItems buildYearListItems(const QList<AlbumYearSection>& sections);
// The decade label of the nearest header with a decade at or above the row.
std::optional<QString> decadeLabelAbove(const YearListItems& items, int index);

// ---- search keys ----

// The normalised fields of a row, computed once per received list so that
// each typed key costs one scan.
class SearchKey {
public:
    SearchKey() = default;
    explicit SearchKey(const std::vector<std::optional<QString>>& fields);
    // The query is already normalised; empty matches everything.
    bool matches(const QString& normalizedQuery) const;

private:
    QStringList fields_;
};

SearchKey albumSearchKey(const AlbumsTableData& album);
SearchKey artistSearchKey(const ArtistsTableData& artist);

// A page's filter text: the typed text when set, else the page field's,
// trimmed; "" when its normalised form is empty.
QString effectiveQuery(const QString& typeFilterText, const QString& fieldText);

// ---- section rail and sort row ----

// The label under a pointer at dy in a rail of the height: none for a rail
// without height or labels; outside the strip the nearest end.
std::optional<int> railIndexAt(double dy, double height, int count);

struct SortFilterRowGeometry {
    double sideInset = 12;
    double innerWidth = 0;
    bool stacked = false;
    // The dropdown's box on one line; the full inner width when stacked.
    double dropdownWidth = 0;
};
SortFilterRowGeometry sortFilterRowGeometry(double width, bool alignWithGrid, double textScale);

// Library pages pad their content by 24 from 600 wide, else by 12.
double libraryHorizontalPadding(double width);

} // namespace tarlo
