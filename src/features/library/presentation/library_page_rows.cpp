/*
 * Holds the calculations behind the library pages: grouping artists by letter, laying out albums
 * by year, matching search text and measuring the rail and sort row. The two list builders flatten
 * groups into one run of headers and rows, and record header positions as they go, so a rail label
 * can be turned into a row to scroll to. Those positions hold only for the items built with them.
 * The functions keep no state between calls; SearchKey alone carries prepared data, its normalised
 * fields.
 */
#include "features/library/presentation/library_page_rows.h"

#include "providers/library_cells.h"
#include "utils/search_text.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

QString artistLetterKey(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("#");
    const QString upper = QString(name.at(0)).toUpper();
    // One Latin letter anywhere in the upper-cased text is enough, and the whole text is then the
    // key. "élan" gives "É", which has none, so it lands under "#", as do digits and a leading
    // space.
    for (const QChar c : upper) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            return upper;
    }
    return QStringLiteral("#");
}

// A group comes into being only when an artist is put in it, so no letter is ever empty. The
// stable sort keeps artists of equal name in their incoming order.
ArtistLetterGroups groupArtistsByLetter(const QList<ArtistsTableData>& artists)
{
    ArtistLetterGroups groups;
    for (const auto& artist : artists)
        groups[artistLetterKey(artist.name)].append(artist);
    for (auto& [letter, group] : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [](const ArtistsTableData& a, const ArtistsTableData& b) { return a.name < b.name; });
    }
    return groups;
}

QStringList ArtistListItems::letters() const
{
    QStringList result;
    result.reserve(letterIndex.size());
    for (const auto& entry : letterIndex)
        result.append(entry.first);
    return result;
}

int ArtistListItems::headerIndexOf(const QString& letter) const
{
    for (const auto& [key, index] : letterIndex) {
        if (key == letter)
            return index;
    }
    return -1;
}

ArtistListItems buildArtistListItems(const QList<ArtistsTableData>& filtered)
{
    ArtistListItems result;
    const ArtistLetterGroups groups = groupArtistsByLetter(filtered);
    result.items.reserve(filtered.size() + qsizetype(groups.size()));
    for (const auto& [letter, group] : groups) {
        // The size before the append is the header's own index. Abba, Beck and Blur give A, Abba,
        // B, Beck, Blur, with A at 0 and B at 2.
        result.letterIndex.append({letter, int(result.items.size())});
        result.items.append(ArtistListItem{letter, std::nullopt});
        for (const auto& artist : group)
            result.items.append(ArtistListItem{letter, artist});
    }
    return result;
}

std::optional<QString> reconcileActiveLetter(const std::optional<QString>& active, const ArtistListItems& items)
{
    // This guard also protects first() below, which must not be called on an empty list.
    if (items.letterIndex.isEmpty())
        return std::nullopt;
    if (!active || items.headerIndexOf(*active) < 0)
        return items.letterIndex.first().first;
    return active;
}

QStringList YearListItems::railLabels() const
{
    QStringList result;
    for (const auto& entry : railTargets)
        result.append(entry.first);
    return result;
}

std::optional<int> YearListItems::targetOf(const QString& label) const
{
    for (const auto& [key, index] : railTargets) {
        if (key == label)
            return index;
    }
    return std::nullopt;
}

QString decadeLabel(int decade) { return QString::number(decade) + QLatin1Char('s'); }

// Sections keep their given order. With 1994 holding three albums and 1991 one, the items are
// header, pair, single, header, single, and "1990s" points to index 0.
YearListItems buildYearListItems(const QList<AlbumYearSection>& sections)
{
    YearListItems result;
    for (const auto& section : sections) {
        const int header = int(result.items.size());
        result.items.append(YearListItem{section.label, section.isUndated, section.decade, {}});
        if (section.decade) {
            const QString label = decadeLabel(*section.decade);
            // Only the first section of a decade sets the target, so "newest" in the rail relies
            // on the sections arriving newest first.
            if (!result.targetOf(label))
                result.railTargets.append({label, header});
        }
        for (qsizetype i = 0; i < section.albums.size(); i += 2) {
            // The row label stays empty; the year text is carried by the header alone.
            YearListItem row{QString(), section.isUndated, section.decade, {}};
            // mid() stops at the end of the list, so an odd count leaves a last row of one album.
            row.albums = section.albums.mid(i, 2);
            result.items.append(std::move(row));
        }
    }
    return result;
}

std::optional<QString> decadeLabelAbove(const YearListItems& items, int index)
{
    // An index past the end starts at the last row; a negative one or an empty list skips the
    // loop. Headers without a decade are passed over, so undated rows after the 1991 section still
    // report "1990s".
    for (int i = std::min(index, int(items.items.size()) - 1); i >= 0; --i) {
        const auto& item = items.items.at(i);
        if (item.isHeader() && item.decade)
            return decadeLabel(*item.decade);
    }
    return std::nullopt;
}

SearchKey::SearchKey(const std::vector<std::optional<QString>>& fields)
{
    for (const auto& field : fields) {
        if (field)
            fields_.append(normalizeSearchText(*field));
    }
}

bool SearchKey::matches(const QString& normalizedQuery) const
{
    if (normalizedQuery.isEmpty())
        return true;
    // Each field is searched by itself, so a query that runs from the album name into the artist
    // name finds nothing. A key without fields matches only the empty query.
    return std::any_of(fields_.cbegin(), fields_.cend(),
                       [&normalizedQuery](const QString& field) { return field.contains(normalizedQuery); });
}

SearchKey albumSearchKey(const AlbumsTableData& album) { return SearchKey({album.name, album.artistName}); }

SearchKey artistSearchKey(const ArtistsTableData& artist) { return SearchKey({artist.name}); }

QString effectiveQuery(const QString& typeFilterText, const QString& fieldText)
{
    // The text returned is trimmed but not normalised; it has to be normalised before it goes to
    // SearchKey::matches.
    const QString text = (typeFilterText.isEmpty() ? fieldText : typeFilterText).trimmed();
    return normalizeSearchText(text).isEmpty() ? QString() : text;
}

std::optional<int> railIndexAt(double dy, double height, int count)
{
    if (height <= 0 || count <= 0 || std::isnan(dy))
        return std::nullopt;
    // The upper bound lies just under count so that the bottom edge still belongs to the last
    // label: with 26 labels over 260, dy 105 gives 10 and dy 260 gives 25, not 26.
    const double position = std::clamp(dy / height * count, 0.0, count - 0.0001);
    return std::clamp(int(std::floor(position)), 0, count - 1);
}

SortFilterRowGeometry sortFilterRowGeometry(double width, bool alignWithGrid, double textScale)
{
    SortFilterRowGeometry result;
    result.sideInset = alignWithGrid ? libraryHorizontalPadding(width) : 12.0;
    // Without the floor, a width of 20 with insets of 12 would give -4.
    result.innerWidth = std::max(0.0, width - 2 * result.sideInset);
    // Width 340 unaligned leaves 316, which stacks and gives the dropdown all 316. Width 360
    // leaves 336 and a dropdown of 151.2, unless the text scale exceeds 1.3.
    result.stacked = result.innerWidth < 320 || textScale > 1.3;
    result.dropdownWidth = result.stacked ? result.innerWidth : std::min(0.45 * result.innerWidth, 280.0);
    return result;
}

// The step makes content narrower at the threshold: 599 leaves 575, while 600 leaves 552.
double libraryHorizontalPadding(double width) { return width >= 600 ? 24.0 : 12.0; }

} // namespace tarlo
