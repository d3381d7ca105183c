/*
 * Turns download states into the English sentences the screens show, and decides which download
 * rows pass the text filter. The message functions map one input to one text and keep no state.
 * The filter comes in two forms with the same fallback to the song id: a free function that
 * searches the songs map directly, and an index that stores normalised copies first and then only
 * compares. Both expect a query that is already normalised.
 */
#include "features/downloads/presentation/download_screen_texts.h"

#include "common/credential_redaction.h"
#include "utils/search_text.h"

#include <QMetaEnum>

namespace tarlo {

QString downloadFolderProblemMessage(DownloadFolderProblem problem)
{
    switch (problem) {
    case DownloadFolderProblem::unset:
        return QStringLiteral("Downloads are queued. Choose a custom folder or use app storage to continue.");
    case DownloadFolderProblem::missing:
        return QStringLiteral("Downloads are queued because the custom folder is missing. Reconnect the storage, "
                              "choose a folder or use app storage.");
    case DownloadFolderProblem::inaccessible:
        return QStringLiteral("Downloads are queued because Tarlo cannot write to the download folder. Choose an "
                              "accessible folder or use app storage.");
    case DownloadFolderProblem::noSpace:
        return QStringLiteral("Downloads are queued because storage is full. Free some space or choose another "
                              "folder to continue.");
    }
    // A value outside the cases above ends here with an empty string.
    return {};
}

QString downloadFailureText(std::optional<DownloadFailureReason> reason)
{
    switch (reason.value_or(DownloadFailureReason::unknown)) {
    case DownloadFailureReason::notFound:
        return QStringLiteral("This song is no longer available on the server.");
    case DownloadFailureReason::serverError:
        return QStringLiteral("The server could not send this song. Try again later.");
    case DownloadFailureReason::network:
        return QStringLiteral("The connection was lost. Check your network and try again.");
    case DownloadFailureReason::timeout:
        return QStringLiteral("The server took too long to respond. Try again.");
    case DownloadFailureReason::notAudio:
        return QStringLiteral("The server sent a page or error message instead of audio.");
    case DownloadFailureReason::truncated:
        return QStringLiteral("The download was cut short. Try again.");
    case DownloadFailureReason::noSpace:
        return QStringLiteral("There is not enough free space for this download.");
    case DownloadFailureReason::folderUnavailable:
        return QStringLiteral("The download folder is unavailable. Reconnect it or choose another folder.");
    case DownloadFailureReason::permission:
        return QStringLiteral("Tarlo does not have permission to save this download.");
    // Takes unknown, and with it an absent reason, as well as any reason that has no sentence
    // above.
    default:
        return QStringLiteral("The download could not be completed. Try again.");
    }
}

QString downloadErrorDetails(std::optional<DownloadFailureReason> reason, const std::optional<QString>& detail)
{
    // The enumerator's own name is the text, so a timeout without detail gives just "timeout";
    // renaming an enumerator changes what users copy.
    QString text = reason ? QString::fromLatin1(QMetaEnum::fromType<DownloadFailureReason>().valueToKey(int(*reason)))
                          : QStringLiteral("unknown");
    // An empty detail counts as none, otherwise the text would end in a bare colon.
    if (detail && !detail->isEmpty()) {
        // A detail may quote a request: its credentials go as well as the address.
        text += QStringLiteral(": ") + redactServerAddresses(redactCredentials(*detail));
    }
    return text;
}

bool downloadRowMatches(const QString& normalizedQuery, const std::optional<QString>& songId,
                        const QHash<QString, SongsTableData>& songs)
{
    if (normalizedQuery.isEmpty()) {
        return true;
    }
    // The end iterator stands for both a missing id and an id without a row, so one test below
    // covers the two.
    const auto song = songId ? songs.constFind(*songId) : songs.constEnd();
    if (song == songs.constEnd()) {
        return anyFieldContains(normalizedQuery, {songId});
    }
    return anyFieldContains(normalizedQuery, {std::optional<QString>(song->title), song->artistName});
}

// Copies the normalised fields, so later changes to the songs map do not reach the index; build a
// new one when the map changes.
DownloadFilterIndex::DownloadFilterIndex(const QHash<QString, SongsTableData>& songs)
{
    songs_.reserve(songs.size());
    for (auto it = songs.constBegin(); it != songs.constEnd(); ++it) {
        const auto& artist = it->artistName;
        songs_.insert(it.key(), {normalizeSearchText(it->title),
                                 artist ? std::optional<QString>(normalizeSearchText(*artist)) : std::nullopt});
    }
}

bool DownloadFilterIndex::matches(const QString& normalizedQuery, const std::optional<QString>& songId) const
{
    if (normalizedQuery.isEmpty()) {
        return true;
    }
    const auto song = songId ? songs_.constFind(*songId) : songs_.constEnd();
    // The id is normalised on each call because the index holds no entry for it. A row with
    // neither song nor id fails a non-empty query.
    if (song == songs_.constEnd()) {
        // Without a songs row the song id stands in for the title.
        return songId && normalizeSearchText(*songId).contains(normalizedQuery);
    }
    return song->title.contains(normalizedQuery) || (song->artist && song->artist->contains(normalizedQuery));
}

QString backfillRemainingText(const std::optional<QDateTime>& retryAt, const QDateTime& now)
{
    const qint64 millis = retryAt ? now.msecsTo(*retryAt) : 0;
    // Adding 999 before dividing rounds up: 61001 ms gives 62 s and "1:02", and 1 ms gives "0:01".
    // Minutes do not roll over into hours, so 3600 s reads "60:00".
    const qint64 seconds = millis < 1 ? 0 : (millis + 999) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString countText(qint64 count, const QString& one, const QString& many)
{
    // Zero takes the plural. The singular is returned as it stands, so it must carry its own
    // number.
    return count == 1 ? one : many.arg(count);
}

} // namespace tarlo
