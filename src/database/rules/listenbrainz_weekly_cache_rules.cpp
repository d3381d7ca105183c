/*
 * Caches a user's weekly ListenBrainz playlists, one row per source patch, and cleans up what is
 * read back from them. Both save functions trim the patch, skip a blank one and set the user name
 * themselves, so the caller's value for that column has no effect. The week marker and the
 * recommendation filter work on plain values and touch no database.
 */
#include "database/rules/listenbrainz_weekly_cache_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/ecma_regex.h"
#include "database/tables/database_tables.h"

namespace tarlo {

std::optional<QString> weekMarkerFor(const std::optional<QDateTime>& playlistDate, const QString& title)
{
    // The date wins over the title and is converted to UTC first, so 2024-05-06 02:00 at +02:00
    // gives "2024-05-06T00:00:00.000Z". The title branch gives the bare day, "2024-05-06", so
    // callers can meet both shapes. Its digits are matched by pattern, not checked against the
    // calendar.
    if (playlistDate) {
        return playlistDate->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    }
    static const QRegularExpression weekOf =
        ecmaRegex(QStringLiteral("week of ([0-9]{4}-[0-9]{2}-[0-9]{2})"), EcmaFlag::IgnoreCase);
    const QRegularExpressionMatch match = weekOf.match(title);
    if (match.hasMatch()) {
        return match.captured(1);
    }
    return std::nullopt;
}

void saveWeeklyPlaylists(Connection& connection, const QString& userName,
                         const QList<ListenBrainzWeeklyCacheTableCompanion>& playlists)
{
    JoinedTransaction transaction(connection);
    // Clears the two known patches, so one that is absent from the new list disappears, and an
    // empty list removes both. Rows of the user under any other patch are not deleted here.
    CachedStatement clearLease = connection.cached(QStringLiteral(
        "DELETE FROM listenbrainz_weekly_cache WHERE listen_brainz_user_name = ? AND source_patch IN (?, ?)"));
    Statement& clear = *clearLease;
    clear.bindText(1, userName);
    clear.bindText(2, QLatin1String(kWeeklyExplorationPatch));
    clear.bindText(3, QLatin1String(kWeeklyJamsPatch));
    clear.run();
    TableWriter writer(connection);
    const ListenBrainzWeeklyCacheTable& table = tablesOf(connection).listenBrainzWeeklyCacheTable();
    // Iterates by copy because the user name and the trimmed patch are written into the companion.
    for (ListenBrainzWeeklyCacheTableCompanion playlist : playlists) {
        // The patch may be unset in a companion, so presence is tested before its value is read;
        // unset is treated like blank.
        const QString patch = playlist.sourcePatch.isPresent() ? playlist.sourcePatch.value().trimmed() : QString();
        if (patch.isEmpty()) {
            continue;
        }
        playlist.listenBrainzUserName = userName;
        playlist.sourcePatch = patch;
        writer.upsert(table, playlist);
    }
    transaction.commit();
}

void saveWeeklyPlaylist(Connection& connection, const QString& userName, ListenBrainzWeeklyCacheTableCompanion playlist)
{
    const QString patch = playlist.sourcePatch.isPresent() ? playlist.sourcePatch.value().trimmed() : QString();
    if (patch.isEmpty()) {
        return;
    }
    playlist.listenBrainzUserName = userName;
    playlist.sourcePatch = patch;
    TableWriter(connection).upsert(tablesOf(connection).listenBrainzWeeklyCacheTable(), playlist);
}

std::optional<QString> latestListenBrainzUser(Connection& connection)
{
    // The user of the most recently fetched row; rows with the same fetched_at are decided by the
    // higher rowid.
    return connection.queryText(QStringLiteral(
        "SELECT listen_brainz_user_name FROM listenbrainz_weekly_cache ORDER BY fetched_at DESC, rowid DESC LIMIT 1"));
}

OrderedJson readRecommendations(const QString& recommendationsJson)
{
    OrderedJson kept = OrderedJson::array();
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(recommendationsJson);
    if (!parsed || !parsed->is_array()) {
        return kept;
    }
    static const std::vector<std::string> statuses{"pending", "matched", "unmatched", "ambiguous"};
    // Each entry is a copy, so its status can be corrected and the entry then moved into the
    // result. Kept entries stay in their stored order.
    for (OrderedJson entry : *parsed) {
        if (!entry.is_object()) {
            continue;
        }
        const auto track = entry.find("track");
        const auto status = entry.find("status");
        // The types are tested before the values are read, so malformed stored JSON drops the
        // single entry instead of throwing.
        if (track == entry.end() || !track->is_object() || status == entry.end() || !status->is_string()) {
            continue;
        }
        const auto title = track->find("title");
        if (title == track->end() || !title->is_string() || qStringOf(*title).trimmed().isEmpty()) {
            continue;
        }
        const std::string word = status->get<std::string>();
        if (std::find(statuses.begin(), statuses.end(), word) == statuses.end()) {
            continue;
        }
        const auto song = entry.find("song");
        // A missing song and a null one are treated alike: {"status": "matched", "song": null} is
        // kept as "unmatched". The other statuses pass without a look at the song.
        if (word == "matched" && (song == entry.end() || song->is_null())) {
            entry["status"] = "unmatched";
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

} // namespace tarlo
