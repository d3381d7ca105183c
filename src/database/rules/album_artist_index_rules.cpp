/*
 * Keeps a searchable text of artist keys for each album in album_artist_index.
 * refreshAlbumArtistIndex() picks the albums whose stored source differs from their current artist
 * columns, builds their entries and writes them in chunks. Readers search the keys with the
 * needles built here, so the prefixes, the trimming and the separators must be the same in
 * albumArtistIndexEntry() and in both needle functions.
 */
#include "database/rules/album_artist_index_rules.h"

#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/tables/artist_ref_converter.h"
#include "utils/title_match_key.h"

#include <QSet>

namespace tarlo {

using rule_sql::kIndexRowsPerStatement;
using rule_sql::kUnitSeparator;
using rule_sql::optionalText;
using rule_sql::writeInChunks;

AlbumArtistIndexTableData albumArtistIndexEntry(const QString& albumId, const std::optional<QString>& artistId,
                                                const std::optional<QString>& artistName,
                                                const QString& artistsText)
{
    const QList<ArtistRef> artists = ArtistRefListConverter::fromSql(artistsText);
    QStringList keys;
    QSet<QString> seen;
    auto add = [&](const QString& key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    };
    // The main artist gives one key: its id, or its name key when the id is blank. The listed
    // artists give both where they have them. Main id "7" and a listed artist with id "7" and name
    // key "abc" give i:7 and n:abc, as the second i:7 is dropped.
    const QString mainId = artistId.value_or(QString()).trimmed();
    if (!mainId.isEmpty()) {
        add(QStringLiteral("i:") + mainId);
    } else if (const QString nameKey = titleMatchKey(artistName.value_or(QString())); !nameKey.isEmpty()) {
        add(QStringLiteral("n:") + nameKey);
    }
    for (const ArtistRef& ref : artists) {
        if (const QString id = ref.id.trimmed(); !id.isEmpty()) {
            add(QStringLiteral("i:") + id);
        }
        if (const QString nameKey = titleMatchKey(ref.name); !nameKey.isEmpty()) {
            add(QStringLiteral("n:") + nameKey);
        }
    }
    const QString source = albumArtistIndexSource(artistId, artistName, artistsText);
    // The separators at both ends let the first and last keys match a delimited needle, so a
    // search for i:7 does not hit i:77.
    const QString joined = keys.isEmpty() ? QString() : kUnitSeparator + keys.join(kUnitSeparator) + kUnitSeparator;
    return AlbumArtistIndexTableData{.albumId = albumId, .source = source, .artistKeys = joined};
}

QString albumArtistIndexSource(const std::optional<QString>& artistId, const std::optional<QString>& artistName,
                               const QString& artistsText)
{
    // Must give the same text as kAlbumArtistIndexSourceSql, character for character, with null as
    // empty and the values untrimmed. Otherwise the refresh would find every album stale on each
    // run. Changing the final 4 in both places makes all stored rows stale and so rebuilds them.
    return artistId.value_or(QString()) + kUnitSeparator + artistName.value_or(QString()) + kUnitSeparator
        + artistsText + kUnitSeparator + QLatin1Char('4');
}

QString albumArtistIdNeedle(const QString& artistId)
{
    return kUnitSeparator + QStringLiteral("i:") + artistId.trimmed() + kUnitSeparator;
}

std::optional<QString> albumArtistNameNeedle(const QString& artistName)
{
    const QString key = titleMatchKey(artistName);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return kUnitSeparator + QStringLiteral("n:") + key + kUnitSeparator;
}

void writeAlbumArtistIndexEntries(Connection& connection, const QList<AlbumArtistIndexTableData>& rows)
{
    // The 3 has to agree with the placeholders of one row and with the three binds below.
    writeInChunks(connection, rows, "INSERT INTO album_artist_index(album_id, source, artist_keys) VALUES ", "(?, ?, ?)",
                  " ON CONFLICT(album_id) DO UPDATE SET source = excluded.source, artist_keys = excluded.artist_keys",
                  3, [](Statement& s, int i, const AlbumArtistIndexTableData& row) {
                      s.bindText(i, row.albumId);
                      s.bindText(i + 1, row.source);
                      s.bindText(i + 2, row.artistKeys);
                  });
}

int refreshAlbumArtistIndex(Connection& connection)
{
    JoinedTransaction transaction(connection);
    Statement stale = connection.prepare(
        QStringLiteral("SELECT a.id, a.artist_id, a.artist_name, a.artists FROM albums a "
                       "LEFT JOIN album_artist_index x ON x.album_id = a.id "
                       "WHERE x.album_id IS NULL OR x.source <> (%1) ORDER BY a.id")
            .arg(QLatin1String(kAlbumArtistIndexSourceSql)));
    // The rows are collected first, so the select is not still reading the index table while it is
    // being written. An artist list that cannot be read throws here, before any row is written.
    QList<AlbumArtistIndexTableData> rows;
    while (stale.step() == StepResult::Row) {
        rows.append(albumArtistIndexEntry(stale.columnText(0), optionalText(stale, 1), optionalText(stale, 2),
                                          stale.columnText(3)));
    }
    writeAlbumArtistIndexEntries(connection, rows);
    if (!rows.isEmpty()) {
        connection.execute(QLatin1String(kDeleteAlbumArtistIndexOrphansSql));
    }
    transaction.commit();
    return static_cast<int>(rows.size());
}

} // namespace tarlo
