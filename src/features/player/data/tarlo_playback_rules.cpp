/*
 * Decides whether a failed stream is worth another try, and maps start positions from a request
 * onto what was found. A stored error is rethrown to learn its type, and a player error goes on to
 * the code table with its message.
 */
#include "features/player/data/tarlo_playback_rules.h"

#include "api/external_http_client.h"
#include "api/subsonic_exception.h"
#include "audio/player_interface/audio_errors.h"
#include "common/timeout_exception.h"
#include "database/tables/songs_table.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <typeinfo>

namespace tarlo {

namespace {
// std::clamp needs an upper bound that is not below the lower one, so an empty list is answered
// with 0 first.
int clampIndex(int index, int size) { return size <= 0 ? 0 : std::clamp(index, 0, size - 1); }
} // namespace

bool isTransientPlayerErrorCode(int code, const QString& message, bool mpvBackend)
{
    switch (code) {
    case 1: return mpvBackend;
    case 0:
    case 1000:
    case 1001:
    case 1002:
    case 1003:
    case 2000:
    case 2001:
    case 2002:
    case 2008: return true;
    case 2004: {
        // A 404 in the message is final, a 503 is retried, and a message without a status counts
        // as transient.
        static const QRegularExpression status(QStringLiteral("\\(HTTP (\\d{3})\\)"));
        const auto match = status.match(message);
        if (!match.hasMatch()) {
            return true;
        }
        const int http = match.captured(1).toInt();
        return http < 400 || http > 499;
    }
    default: return false;
    }
}

bool isTransientStreamError(const std::exception_ptr& error, bool mpvBackend)
{
    try {
        // The pointer must hold an exception, as rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const SubsonicConnectionException&) {
        return true;
    } catch (const SubsonicIncompleteResponseException& e) {
        // Exact type only: a cut-off answer, not its subclasses.
        return typeid(e) == typeid(SubsonicIncompleteResponseException);
    } catch (const ExternalHttpException&) {
        return true;
    } catch (const TimeoutException&) {
        return true;
    } catch (const PlayerException& e) {
        return isTransientPlayerErrorCode(e.code(), e.playerMessage().value_or(QString()), mpvBackend);
    } catch (...) {
        return false;
    }
}

int mapStartIndex(const QStringList& ids, int startIndex, const QList<SongsTableData>& rows)
{
    QStringList rowIds;
    rowIds.reserve(rows.size());
    for (const auto& row : rows) {
        rowIds.append(row.id);
    }
    return mapStartIndex(ids, startIndex, rowIds);
}

int mapStartIndex(const QStringList& ids, int startIndex, const QStringList& rowIds)
{
    if (rowIds.isEmpty()) {
        return 0;
    }
    const QSet<QString> known(rowIds.begin(), rowIds.end());
    const int s = clampIndex(startIndex, int(ids.size()));
    int count = 0;
    // Counts the found songs before the start: for ids a, b, c, d with start 2 and rows a, c, d,
    // only a counts, and the result 1 is c. With rows in the order of ids, a missing start song
    // gives the next one found, or the last row when none follows.
    for (int i = 0; i < s; ++i) {
        if (known.contains(ids[i])) {
            ++count;
        }
    }
    return clampIndex(count, int(rowIds.size()));
}

Micros positionOffsetOf(const std::optional<PlaybackQueueItem>& item)
{
    if (!item) {
        return Micros(0);
    }
    const QVariant v = item->extras.value(QString::fromUtf8("positionOffsetMs"));
    return v.isValid() ? Micros(v.toLongLong() * 1000) : Micros(0);
}

} // namespace tarlo
