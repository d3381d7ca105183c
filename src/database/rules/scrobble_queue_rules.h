#pragma once

#include "database/tables/scrobble_queue_table.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// Where a queued play is reported. The queue stores each provider's key, not
// its value name.
enum class ScrobbleProvider { subsonic, lastFm, listenBrainz };

QString scrobbleProviderKey(ScrobbleProvider provider);
// No value for a word that is no key.
std::optional<ScrobbleProvider> scrobbleProviderOfKey(const QString& key);
// How readers of the queue take a stored word: an unknown word is "subsonic".
ScrobbleProvider scrobbleProviderOfStoredWord(const QString& word);

inline constexpr qint64 kNowPlayingLifetimeSeconds = 7200;
inline constexpr qint64 kSubmissionLifetimeSeconds = 604800;
inline constexpr qint64 kScrobbleClaimSeconds = 120;
inline constexpr int kScrobbleDueBatch = 50;

// 15 s x 2^attempts before this failure, at most 1800 s.
qint64 scrobbleRetryDelaySeconds(qint64 earlierAttempts);

// The key of a play: song id, "_" and the microseconds since 1970 at which it
// became current.
QString scrobblePlayKey(const QString& songId, qint64 startedAtMicroseconds);

// What the playback engine knows of the played item.
struct ScrobblePlay {
    QString songId = {};
    QString sessionKey = {};
    QString title = {};
    QString artist = {};
    QString album = {};
    std::optional<qint64> durationMicroseconds = {};
    bool operator==(const ScrobblePlay&) const = default;
};

// The insert change set of one provider's row: created and first attempt now,
// expiry by kind, texts trimmed (NULL when empty), length in whole seconds.
ScrobbleQueueTableCompanion newScrobbleRow(const ScrobblePlay& play, ScrobbleProvider provider, bool submission,
                                           const QDateTime& now);

// What a send run may do with each provider at the moment.
struct ScrobbleSendState {
    // Scrobbling to the server is on and a server client exists.
    bool subsonicSendable = false;
    // Scrobbling to the server is switched on in the settings.
    bool subsonicEnabled = false;
    // The integration policy allows ListenBrainz scrobbling and a token is stored.
    bool listenBrainzEnabled = false;
    // ListenBrainz has asked to wait.
    bool listenBrainzWaiting = false;
};

enum class ScrobbleRowAction { send, handBack, drop, dropIncomplete };

// Neither provider is enabled: the run deletes every row.
bool shouldClearScrobbleQueue(const ScrobbleSendState& state);
// The fate of one claimed row: "lastfm" rows are never sent, a ListenBrainz
// row needs a title and an artist and is dropped while ListenBrainz is not
// allowed, and a row that cannot go now is handed back.
ScrobbleRowAction scrobbleRowAction(const ScrobbleQueueTableData& row, const ScrobbleSendState& state);

// ---- Statements, each a single statement ----

// INSERT OR IGNORE: the row id, or none when the play's row was queued before.
std::optional<qint64> queueScrobble(Connection& db, const ScrobbleQueueTableCompanion& row);
int deleteExpiredScrobbles(Connection& db, const QDateTime& now);
// At most kScrobbleDueBatch due rows (next attempt at or before now, not yet
// expired), earliest next attempt first within each provider, the providers
// taking turns: rows handed back for one provider cannot crowd out another's.
QList<ScrobbleQueueTableData> dueScrobbles(Connection& db, const QDateTime& now, bool submissionsOnly = false);
// Moves the next attempt to now + 120 s; true when this caller got the row.
bool claimScrobble(Connection& db, qint64 id, const QDateTime& now);
// Not sent this time: the row's state as read before the claim.
void handBackScrobble(Connection& db, const ScrobbleQueueTableData& readBeforeClaim);
// A failed send: attempts + 1, the failure's type name and the next attempt
// after the back-off; deleted instead when that is not before the expiry.
// Returns false when the row was deleted.
bool recordScrobbleFailure(Connection& db, const ScrobbleQueueTableData& readBeforeClaim, const QString& errorTypeName,
                           const QDateTime& now);
void deleteScrobble(Connection& db, qint64 id);
void clearScrobbleQueue(Connection& db);
// The rows of one provider; an unknown stored word counts as "subsonic", as
// readers take it. Returns the rows deleted.
int deleteScrobblesOfProvider(Connection& db, ScrobbleProvider provider);
qint64 countScrobbles(Connection& db);


// Song id remapped: the old id's rows move to the new id. A row whose play is
// already queued under the new id (same provider, kind and play key) is the
// same play twice: the new id's row stays and the old one goes. Returns the
// rows moved. One transaction.
int remapScrobbleSong(Connection& db, const QString& oldId, const QString& newId);

} // namespace tarlo
