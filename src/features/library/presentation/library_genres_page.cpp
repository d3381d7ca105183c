/*
 * Turns a list of genres into what a page can draw: measures worked out from its width, and rows
 * cut to a column count. The geometry has to come first, because its columns go into
 * buildGenreRows. Both need the same sortedByName, since it narrows the tiles to leave room for
 * the letter rail and also decides whether letter headings are put between the rows. The functions
 * keep no state.
 */
#include "features/library/presentation/library_genres_page.h"

#include "common/app_localizations.h"
#include "utils/search_text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarlo {

QString genreSortLabel(GenreSortOrder order)
{
    switch (order) {
    case GenreSortOrder::name: return QStringLiteral("Name (A-Z)");
    case GenreSortOrder::songs: return QStringLiteral("Most Songs");
    case GenreSortOrder::albums: return QStringLiteral("Most Albums");
    }
    return {};
}

QList<GenreSortOrder> genreSortChoices()
{
    QList<GenreSortOrder> choices;
    choices.append(GenreSortOrder::songs);
    choices.append(GenreSortOrder::albums);
    choices.append(GenreSortOrder::name);
    return choices;
}

QString genreLetterKey(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("#");
    // Folding need not give exactly one character, so the size is tested before at(0). "7 Seconds"
    // ends under "#".
    const QString folded = foldSearchText(QString(name.at(0)).toLower()).toUpper();
    if (folded.size() == 1 && folded.at(0) >= QLatin1Char('A') && folded.at(0) <= QLatin1Char('Z'))
        return folded;
    return QStringLiteral("#");
}

GenreGridGeometry genreGridGeometry(double pageWidth, bool sortedByName, double railEndInset)
{
    GenreGridGeometry g;
    g.inset = pageWidth >= 600 ? 24 : 12;
    const double railAllowance = sortedByName ? railEndInset + 28 : 0;
    g.availableWidth = std::max(0.0, pageWidth - 2 * g.inset - railAllowance);
    g.grid = pageWidth >= 600;
    if (!g.grid) {
        g.columns = 1;
        g.tileWidth = g.availableWidth;
        g.startOffset = 16;
        return g;
    }
    g.spacing = g.availableWidth >= 600 ? 12 : 8;
    // n columns take n * 220 plus n - 1 gaps, so one gap is added to the width before dividing. A
    // page of 1000 without the rail leaves 952: 964 / 232 gives 4 columns of (952 - 36) / 4 = 229.
    g.columns = std::max(1, int(std::floor((g.availableWidth + g.spacing) / (220 + g.spacing))));
    g.tileWidth = std::min(340.0, (g.availableWidth - g.spacing * (g.columns - 1)) / g.columns);
    const double used = g.tileWidth * g.columns + g.spacing * (g.columns - 1);
    g.startOffset = g.inset + std::max(0.0, g.availableWidth - used) / 2;
    return g;
}

QStringList GenreRows::letters() const
{
    QStringList result;
    for (const auto& entry : letterIndex)
        result.append(entry.first);
    return result;
}

GenreRows buildGenreRows(const QList<GenreSummary>& genres, int columns, bool sortedByName)
{
    // A step of 0 would keep the loop in cut from ever advancing.
    columns = std::max(1, columns);
    GenreRows result;
    const auto cut = [&result, columns](const QList<GenreSummary>& list, const QString& letter) {
        // mid() stops at the end of the list, so 5 genres in 2 columns give rows of 2, 2 and 1.
        for (qsizetype i = 0; i < list.size(); i += columns)
            result.rows.append(GenreRow{list.mid(i, columns), letter});
    };
    if (!sortedByName) {
        cut(genres, QString());
        return result;
    }
    // The map sorts the letters, with "#" ahead of "A"; within a letter the genres keep the order
    // they came in.
    std::map<QString, QList<GenreSummary>> byLetter;
    for (const auto& genre : genres)
        byLetter[genreLetterKey(genre.name)].append(genre);
    for (const auto& [letter, list] : byLetter) {
        // Taken before the heading is appended, so the index is the heading's own row. Three "#"
        // genres in 2 columns fill rows 0 to 2, and "A" gets 3.
        result.letterIndex.append({letter, int(result.rows.size())});
        result.rows.append(GenreRow{{}, letter});
        cut(list, letter);
    }
    return result;
}

QString genreCountsText(const GenreSummary& genre, const AppLocalizations& texts)
{
    return texts.songCount(genre.songCount) + QStringLiteral(" \u2022 ") + texts.albumCount(genre.albumCount);
}

} // namespace tarlo
