#pragma once

#include "database/daos/library_dao.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tarlo {

class AppLocalizations;

QString genreSortLabel(GenreSortOrder order);
// The sort choices in the order the dropdown offers them.
QList<GenreSortOrder> genreSortChoices();

// The heading letter of a genre: its first character folded for search and
// upper-cased, "#" unless that is A to Z.
QString genreLetterKey(const QString& name);

struct GenreGridGeometry {
    double inset = 12;
    double availableWidth = 0;
    bool grid = false;
    double spacing = 8;
    int columns = 1;
    double tileWidth = 0;
    // Where the first column starts: centred in what the columns leave.
    double startOffset = 16;
};
// railEndInset: the rail's clearance at the window's edge (0 usually).
GenreGridGeometry genreGridGeometry(double pageWidth, bool sortedByName, double railEndInset = 0);

// A heading (no genres) or one row of the grid.
struct GenreRow {
    QList<GenreSummary> genres;
    QString letter;
    bool isHeading() const { return genres.isEmpty(); }
};
struct GenreRows {
    QList<GenreRow> rows;
    QList<std::pair<QString, int>> letterIndex;
    QStringList letters() const;
};
GenreRows buildGenreRows(const QList<GenreSummary>& genres, int columns, bool sortedByName);

// "12 songs • 3 albums".
QString genreCountsText(const GenreSummary& genre, const AppLocalizations& texts);

} // namespace tarlo
