#pragma once

#include "database/daos/song_identity_dao.h"
#include "features/library/domain/song_identity_session.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

// Lower-cased, punctuation (typographic quotes and dashes too) turned into
// spaces, white space collapsed. An apostrophe splits a word.
QString foldIdentityText(const QString& text);
// Trimmed and lower-cased; empty counts as absent.
std::optional<QString> normalizeMbid(const std::optional<QString>& mbid);
// A device-made copy of a single whose album carries the song's own title
// (an optional trailing " single" or " ep" aside), at least 90 s long.
bool isSingleCopyEligible(const SongsTableData& song);

struct SongIdentityReconcilerOptions {
    // Told of every alias before the database moves the references.
    SongIdentityRemapHook onBeforeSongIdentityRemap;
    // The song the player holds now; its cached file survives a remap.
    std::function<std::optional<QString>()> readActiveSongId;
    // When given, cached files a remap makes obsolete go here instead of
    // being deleted at once (required when the dao is transactional).
    std::shared_ptr<QStringList> deferredFileDeletions;
};

class SongIdentityReconciler;

// The candidates of one session. Claimed candidates leave byId only; every
// lookup filters its list down to the rows still there.
class ProvisionalIdentityIndex {
public:
    // With deferIndexing, lookups find nothing until indexMore() has run
    // over every row.
    ProvisionalIdentityIndex(QList<SongsTableData> candidates, bool allowSingleCopy, bool deferIndexing = false);
    // Indexes up to count more rows; true while rows remain.
    bool indexMore(qsizetype count);

    struct Lookup {
        enum class Kind { matched, ambiguous, unmatched } kind = Kind::unmatched;
        SongsTableData song;
        SongIdentityMatchReason reason = SongIdentityMatchReason::sameId;
        SongIdentityAmbiguous ambiguity;
    };
    Lookup lookup(const SongsTableData& serverSong) const;
    void markClaimed(const QString& id) { byId_.remove(id); }
    qsizetype unclaimedCount() const { return released_ ? unclaimedAtRelease_ : byId_.size(); }
    // Frees the rows and their lookups on a pool thread once the session is
    // done with them; lookups find nothing after it, the unclaimed count stays.
    void releaseLookups();

    // Title, U+0000, artist (and U+0000, album when withAlbum); none without
    // a folded title or artist, or without an album when one is asked for.
    static std::optional<QString> identityKey(const SongsTableData& row, bool withAlbum = true);

private:
    std::vector<const SongsTableData*> unclaimed(const QList<int>& rows) const;

    QList<SongsTableData> rows_;
    bool allowSingleCopy_ = false;
    qsizetype indexed_ = 0;
    bool released_ = false;
    qsizetype unclaimedAtRelease_ = 0;
    QHash<QString, int> byId_;
    QHash<QString, QList<int>> byRecordingMbid_;
    QHash<QString, QList<int>> byTitleArtistAlbum_;
    QHash<QString, QList<int>> byTitleArtist_;
};

// Pairs provisional songs with the server songs of one run. Observing only
// records claims; settling applies the certain ones, in order, as one batch
// of SongIdentityDao steps.
class SongIdentityReconcilerSession : public SongIdentityReconciliationSession {
public:
    SongIdentityReconcilerSession(SongIdentityReconcilerOptions options, ProvisionalIdentityIndex index);
    // The lookups go on a pool thread: freeing a library's rows took longer
    // than a frame.
    ~SongIdentityReconcilerSession() override;

    QCoro::Task<void> observeServerSongs(QList<SongsTableData> rows) override;
    QCoro::Task<void> settleClaims(SongIdentityDao& dao) override;
    SongIdentityReconciliationSummary summary() const override;
    QStringList takeDeferredFileDeletions() override;

private:
    // Ids only: a session over a large library holds one per server song.
    struct ClaimDecision {
        QString serverSongId;
        QString candidateId;
        SongIdentityMatchReason reason;
    };
    // The decided claims in one batch of steps on the writer.
    QCoro::Task<void> applyClaims(SongIdentityDao& dao, QList<ClaimDecision> claims);

    SongIdentityReconcilerOptions options_;
    ProvisionalIdentityIndex index_;
    QList<SongIdentityAlias> aliases_;
    QList<SongIdentityAmbiguous> ambiguities_;
    QList<ClaimDecision> claims_;
    qint64 canonicalizedCount_ = 0;
    qint64 ambiguousCount_ = 0;
};

class SongIdentityReconciler {
public:
    SongIdentityReconciler(SongIdentityDao& dao, SongIdentityReconcilerOptions options = {});

    // Over the given rows, or the dao's identity candidates when none.
    QCoro::Task<std::shared_ptr<SongIdentityReconcilerSession>>
    openSession(std::optional<QList<SongsTableData>> provisionalSongs = std::nullopt, bool allowSingleCopy = false);

    // Replaces device-made copies of outside tracks among the ids by the
    // library's own songs; the aliases made, in order.
    QCoro::Task<QList<SongIdentityAlias>> relinkExternalCopies(QStringList songIds);

    SongIdentityDao& dao() { return dao_; }

private:
    SongIdentityDao& dao_;
    SongIdentityReconcilerOptions options_;
};

// The engine's session factory over this reconciler; the sessions defer
// their file deletions to the engine.
SongIdentitySessionFactory songIdentitySessionFactory();

// The relink of outside copies the player's relinker asks for: one
// reconciler over the dao for the call, the playing song read as given,
// every alias handed to beforeRemap before the references move.
QCoro::Task<QList<SongIdentityAlias>> relinkExternalCopiesOf(SongIdentityDao& dao, QStringList songIds,
                                                             std::function<std::optional<QString>()> readActiveSongId,
                                                             SongIdentityRemapHook beforeRemap);

} // namespace tarlo
