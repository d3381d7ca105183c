// The rewrite of stored absolute paths after the application container moved.

#include "database/daos/cache_dao.h"

#include "common/ordered_json.h"
#include "database/daos/dao_support.h"
#include "utils/ecma_regex.h"

namespace tarlo {

namespace {

// Anchored at both ends, so a root must stop right after the 36-character id. A trailing slash or
// a subfolder such as ".../<id>/Documents" does not match, and rebaseStoredPaths then changes
// nothing.
const QRegularExpression& containerRootPattern()
{
    static const QRegularExpression pattern =
        ecmaRegex(QStringLiteral("^.*/Containers/Data/Application/[0-9A-Fa-f-]{36}$"));
    return pattern;
}

// The lazy ".*?" stops at the first container part of a path. The lookahead requires a "/" or the
// end after the id without consuming it, so the rest of the path keeps its leading slash when
// rebasePath joins it to the new root.
const QRegularExpression& containerPrefixPattern()
{
    static const QRegularExpression pattern =
        ecmaRegex(QStringLiteral("^.*?/Containers/Data/Application/[0-9A-Fa-f-]{36}(?=/|$)"));
    return pattern;
}

// Makes text literal inside a LIKE pattern that uses backslash as its escape character.
// Backslashes must be doubled first, or the ones added for % and _ would be doubled as well. For
// example, a_b becomes a\_b.
QString escapeLike(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

struct PathRow {
    QString songId;
    QString path;
};
struct JournalRow {
    qint64 id = 0;
    QString journal;
};

} // namespace

// With root "/n/Containers/Data/Application/<new>", the path
// "/o/Containers/Data/Application/<old>/Documents/a.mp3" becomes root plus "/Documents/a.mp3".
// Everything up to the old id is replaced, including what comes before "/Containers".
std::optional<QString> rebasePath(const QString& path, const QString& root)
{
    const QRegularExpressionMatch match = containerPrefixPattern().match(path);
    if (!match.hasMatch() || match.captured(0) == root) {
        return std::nullopt;
    }
    return root + path.mid(match.capturedEnd(0));
}

QCoro::Task<int> CacheDao::rebaseStoredPaths(QString containerRoot)
{
    if (!containerRootPattern().match(containerRoot).hasMatch()) {
        co_return 0;
    }
    auto job = [containerRoot](Connection& connection) {
        JoinedTransaction transaction(connection);
        const QString underRoot = escapeLike(containerRoot) + QStringLiteral("/%");
        // The LIKE conditions only narrow the rows down, leaving out those already under the root;
        // rebasePath makes the real decision on each one.
        Statement tracks = connection.prepare(QStringLiteral(
            "SELECT song_id, file_path FROM cached_tracks WHERE file_path LIKE '%/Containers/Data/Application/%' "
            "AND NOT (file_path LIKE ? ESCAPE '\\') ORDER BY song_id"));
        tracks.bindText(1, underRoot);
        // All rows are read before the first UPDATE, so the SELECT is not stepping through the
        // table while its file_path values change.
        QList<PathRow> rows;
        while (tracks.step() == StepResult::Row) {
            rows.append({tracks.columnText(tracks.columnIndex(QStringLiteral("song_id"))),
                         tracks.columnText(tracks.columnIndex(QStringLiteral("file_path")))});
        }
        int moved = 0;
        for (const PathRow& row : rows) {
            if (const std::optional<QString> rebased = rebasePath(row.path, containerRoot)) {
                const SqlParams params{*rebased, row.songId};
                executeStatement(connection, QStringLiteral("UPDATE cached_tracks SET file_path = ? WHERE song_id = ?"),
                                 params);
                // Counts cached_tracks rows only; journals rewritten further down do not add to
                // the result.
                ++moved;
            }
        }
        // No filter on the new root here: one journal can hold several paths, and one already
        // under the root says nothing about the others. The changed flag below avoids needless
        // writes instead.
        Statement journals = connection.prepare(QStringLiteral(
            "SELECT id, finish_journal FROM download_queue "
            "WHERE finish_journal LIKE '%/Containers/Data/Application/%' ORDER BY id"));
        QList<JournalRow> journalRows;
        while (journals.step() == StepResult::Row) {
            journalRows.append({journals.columnInt64(journals.columnIndex(QStringLiteral("id"))),
                                journals.columnText(journals.columnIndex(QStringLiteral("finish_journal")))});
        }
        for (const JournalRow& row : journalRows) {
            // A journal that is not a JSON object is left as it is.
            std::optional<OrderedJson> journal = tryParseOrderedJson(row.journal);
            if (!journal || !journal->is_object()) {
                continue;
            }
            bool changed = false;
            // Only string members at the top level are looked at; nested objects and arrays keep
            // their content.
            for (auto& [member, value] : journal->items()) {
                (void)member;
                if (!value.is_string()) {
                    continue;
                }
                if (const std::optional<QString> rebased = rebasePath(qStringOf(value), containerRoot)) {
                    value = jsonString(*rebased);
                    changed = true;
                }
            }
            if (changed) {
                const SqlParams params{dumpOrderedJson(*journal), row.id};
                executeStatement(connection,
                                 QStringLiteral("UPDATE download_queue SET finish_journal = ? WHERE id = ?"), params);
            }
        }
        // Reached only after both loops, so the track rows and the journals are committed
        // together.
        transaction.commit();
        return moved;
    };
    co_return co_await dao::write(database_, transaction_, job);
}

} // namespace tarlo
