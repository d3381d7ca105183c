#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

inline constexpr const char* kTarloSongIdKey = "TARLO_SONG_ID";
inline constexpr const char* kTarloProfileFingerprintKey = "TARLO_PROFILE_FINGERPRINT";

// SHA-256 (hex) of the trimmed, lower-cased "address|user"; empty without one.
QString profileFingerprint(const std::optional<QString>& serverIdentity);

// Vorbis comments as a map of upper-case names; a later name replaces an
// earlier one, comments without "=" (or starting with it) are skipped, a
// truncated block gives what was read before the cut.
QHash<QString, QString> parseVorbisCommentTags(const QByteArray& body);

// The first Vorbis comment block of a ".flac" file when it is at most
// 1 MiB; empty for anything else or on read errors.
QHash<QString, QString> readFlacComments(const QString& path);

// The comment body with the given comments set: every other comment is kept
// byte for byte (repeats, case, entries without "=") and in its place; the
// first entry of a set name gets the new value, its repeats are dropped, new
// names go last in the given order. None for a body that does not parse, so
// a damaged block is never rewritten.
std::optional<QByteArray> withComments(const QByteArray& body, const QList<QPair<QString, QString>>& comments);

enum class FlacRewrite { written, notTagged };
// Streams the file into `partPath` with the new comment block, flushed to
// disk; the audio frames and every other block are copied unchanged. Plain
// system calls, safe on a worker thread. notTagged (and no part file) for
// a file that is no FLAC, has no comment block or a damaged one. Throws
// FileSystemException.
FlacRewrite writeFlacWithComments(const QString& path, const QString& partPath,
                                  const QList<QPair<QString, QString>>& comments);

// Writes the song id and the account fingerprint into downloaded FLAC
// files; the rewrite runs on the thread pool and replaces the file by rename.
class PermanentDownloadMediaIdentity {
public:
    QCoro::Task<void> writeIdentityTags(QString file, QString fingerprint, QString songId) const;
};

} // namespace tarlo
