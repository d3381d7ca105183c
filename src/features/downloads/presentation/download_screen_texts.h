#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/songs_table.h"
#include "features/downloads/domain/backfill_progress.h"
#include "features/downloads/domain/download_folder_problem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

// The hold banner's text for a download folder problem (also the shell's
// folder notice).
QString downloadFolderProblemMessage(DownloadFolderProblem problem);

// What a failed queue row says; none reads as an unknown failure.
QString downloadFailureText(std::optional<DownloadFailureReason> reason);

// The copied error details of a failed row: the reason's name (or
// "unknown"), then ": " and the detail without credentials or server
// addresses.
QString downloadErrorDetails(std::optional<DownloadFailureReason> reason, const std::optional<QString>& detail);

// Whether a row passes the downloads filter: the song's title (the song id
// without a songs row) or its artist holds the normalised query. An empty
// query passes every row.
bool downloadRowMatches(const QString& normalizedQuery, const std::optional<QString>& songId,
                        const QHash<QString, SongsTableData>& songs);

// downloadRowMatches with each song's fields normalised once: built for one
// songs map, a keystroke then only compares texts.
class DownloadFilterIndex {
public:
    DownloadFilterIndex() = default;
    explicit DownloadFilterIndex(const QHash<QString, SongsTableData>& songs);
    bool matches(const QString& normalizedQuery, const std::optional<QString>& songId) const;

private:
    struct Fields {
        QString title;
        std::optional<QString> artist;
    };
    QHash<QString, Fields> songs_;
};

// The indexes of the rows that pass, in their order.
template <typename Row, typename SongIdOf>
QList<int> downloadRowsMatching(const QString& normalizedQuery, const QList<Row>& rows,
                                const DownloadFilterIndex& index, SongIdOf songIdOf)
{
    QList<int> shown;
    shown.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        if (normalizedQuery.isEmpty() || index.matches(normalizedQuery, songIdOf(rows.at(i)))) {
            shown << i;
        }
    }
    return shown;
}

// The wait of a rate-limited lyrics backfill as "m:ss", rounded up to whole
// seconds; a past or absent end reads 0:00.
QString backfillRemainingText(const std::optional<QDateTime>& retryAt, const QDateTime& now);

// "1 song without lyrics" and the like: the singular for one.
QString countText(qint64 count, const QString& one, const QString& many);

} // namespace tarlo
