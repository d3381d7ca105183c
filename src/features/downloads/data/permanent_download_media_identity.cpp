/*
 * Reads and rewrites the Vorbis comments of FLAC files through plain descriptors, so that a file
 * can carry a song id and a profile fingerprint. Reading and rewriting both start at
 * findCommentBlock, which walks the metadata block headers; parseVorbisCommentTags then turns the
 * block body into a map, while withComments builds a new body from the raw entries.
 * writeFlacWithComments assembles the copy in a part file and leaves the original untouched.
 * writeIdentityTags runs these steps on the thread pool, renames the part file over the original
 * only after a complete, flushed write, and removes what a failed attempt leaves behind.
 */
#include "features/downloads/data/permanent_download_media_identity.h"

#include "common/completer.h"
#include "common/file_moves.h"
#include "common/file_system_exception.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

constexpr qint64 kMaxReadBlock = 1048576;
// The largest length that fits the three length bytes of a FLAC block header, 2^24 - 1.
constexpr qint64 kMaxBlockLength = 16777215;
constexpr size_t kCopyChunk = 1 << 20;

// The casts through quint8 matter because char may be signed: a byte of 0xff would otherwise
// sign-extend over the higher bytes. Bytes 05 01 00 00 give 5 + 256 = 261.
quint32 readLe32(const char* p)
{
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16) | (quint32(quint8(p[3])) << 24);
}

void appendLe32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char((value >> 24) & 0xff)};
    out.append(bytes, 4);
}

[[noreturn]] void fail(const QString& what, const QString& path, int code)
{
    throw FileSystemException(what, path, OsError::fromCode(code));
}

// Closes on every way out.
struct Fd {
    // Negative means nothing is open. The struct owns the descriptor, so a copy of it would close
    // the same number twice.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// True only once all the bytes have arrived; end of file and a read error both give false. A size
// of zero succeeds without reading.
bool readExactly(int fd, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        // A signal interrupted the call before any byte moved, so it is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void writeAll(int fd, const char* data, size_t size, const QString& path)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero sets no errno, hence the EIO in its place.
        if (n <= 0) {
            fail(QStringLiteral("Could not write the tagged copy."), path, n < 0 ? errno : EIO);
        }
        done += size_t(n);
    }
}

// Copies [from, to) of in (to = -1: the end).
void copyRange(int in, qint64 from, qint64 to, int out, const QString& path)
{
    if (::lseek(in, from, SEEK_SET) < 0) {
        fail(QStringLiteral("Could not read the file."), path, errno);
    }
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    // -1 stays -1 for the whole loop and means "until end of file"; a bounded count falls to 0, so
    // an empty range copies nothing.
    qint64 left = to < 0 ? -1 : to - from;
    while (left != 0) {
        const size_t want = left < 0 ? kCopyChunk : size_t(std::min<qint64>(left, kCopyChunk));
        const ssize_t n = ::read(in, buffer.data(), want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail(QStringLiteral("Could not read the file."), path, errno);
        }
        if (n == 0) {
            // Running out of data is the normal end of an open range, but in a bounded one it
            // would leave a copy with a gap.
            if (left > 0) {
                fail(QStringLiteral("The file ended early."), path, EIO);
            }
            break;
        }
        writeAll(out, buffer.constData(), size_t(n), path);
        if (left > 0) {
            left -= n;
        }
    }
}

struct CommentBlock {
    // Position of the four-byte block header; the body starts four bytes further on.
    qint64 headerOffset = 0;
    // Kept whole, including the last-block flag in the top bit, so that a rewrite can put it back
    // as it was.
    quint8 typeByte = 0;
    qint64 length = 0;
};

// The first comment block of a FLAC stream whose blocks all lie inside the
// file; none otherwise.
std::optional<CommentBlock> findCommentBlock(int fd, qint64 fileSize)
{
    char magic[4];
    if (fileSize < 8 || ::lseek(fd, 0, SEEK_SET) != 0 || !readExactly(fd, magic, 4) || std::memcmp(magic, "fLaC", 4) != 0) {
        return std::nullopt;
    }
    qint64 offset = 4;
    // Every round advances by at least the four header bytes, so the walk ends even on zero-length
    // blocks.
    while (offset + 4 <= fileSize) {
        char header[4];
        if (::lseek(fd, offset, SEEK_SET) != offset || !readExactly(fd, header, 4)) {
            return std::nullopt;
        }
        const quint8 type = quint8(header[0]);
        // Header lengths are big-endian, unlike the little-endian numbers inside the comment body:
        // bytes 00 01 02 mean 258.
        const qint64 length = (qint64(quint8(header[1])) << 16) | (qint64(quint8(header[2])) << 8) | qint64(quint8(header[3]));
        const qint64 end = offset + 4 + length;
        if (end > fileSize) {
            return std::nullopt;
        }
        // The low seven bits hold the type, and 4 is the Vorbis comment. This has to come before
        // the last-block test, because the comment block may itself be the last one (0x84).
        if ((type & 0x7f) == 4) {
            return CommentBlock{offset, type, length};
        }
        if (type & 0x80) {
            return std::nullopt;
        }
        offset = end;
    }
    return std::nullopt;
}

} // namespace

QString profileFingerprint(const std::optional<QString>& serverIdentity)
{
    const QString text = serverIdentity.value_or(QString()).trimmed();
    // Checked before hashing, so a missing identity gives an empty string and not the hash of
    // empty text.
    if (text.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(QCryptographicHash::hash(text.toLower().toUtf8(), QCryptographicHash::Sha256).toHex());
}

QHash<QString, QString> parseVorbisCommentTags(const QByteArray& body)
{
    QHash<QString, QString> tags;
    if (body.size() < 8) {
        return tags;
    }
    const quint32 vendor = readLe32(body.constData());
    // Widened to 64 bits first: a vendor length of 4294967295 plus 8 would wrap to 7 in 32 bits
    // and pass the check. The 8 covers the vendor length and the entry count.
    if (qint64(body.size()) < qint64(vendor) + 8) {
        return tags;
    }
    qint64 pos = 4 + qint64(vendor);
    const quint32 count = readLe32(body.constData() + pos);
    pos += 4;
    // The count comes from the file, so the remaining size bounds the loop as well.
    for (quint32 i = 0; i < count && pos + 4 <= body.size(); ++i) {
        const quint32 length = readLe32(body.constData() + pos);
        pos += 4;
        if (pos + qint64(length) > body.size()) {
            break;
        }
        const QString comment = QString::fromUtf8(body.constData() + pos, qsizetype(length));
        pos += length;
        const qsizetype eq = comment.indexOf(QLatin1Char('='));
        if (eq >= 1) {
            tags.insert(comment.left(eq).toUpper(), comment.mid(eq + 1));
        }
    }
    return tags;
}

QHash<QString, QString> readFlacComments(const QString& path)
{
    if (!path.toLower().endsWith(QLatin1String(".flac"))) {
        return {};
    }
    Fd file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        return {};
    }
    const auto block = findCommentBlock(file.fd, info.st_size);
    // The limit bounds the allocation below. Tags in a larger block count as absent here, while
    // the rewrite path has no such limit.
    if (!block || block->length > kMaxReadBlock) {
        return {};
    }
    QByteArray body(block->length, Qt::Uninitialized);
    if (::lseek(file.fd, block->headerOffset + 4, SEEK_SET) < 0 || !readExactly(file.fd, body.data(), size_t(body.size()))) {
        return {};
    }
    return parseVorbisCommentTags(body);
}

std::optional<QByteArray> withComments(const QByteArray& body, const QList<QPair<QString, QString>>& comments)
{
    if (body.size() < 8) {
        return std::nullopt;
    }
    const quint32 vendor = readLe32(body.constData());
    if (qint64(body.size()) < qint64(vendor) + 8) {
        return std::nullopt;
    }
    qint64 pos = 4 + qint64(vendor);
    const quint32 count = readLe32(body.constData() + pos);
    pos += 4;
    QList<QByteArray> entries;
    QHash<QString, qsizetype> placed;
    // Unlike the reading parser, this one gives up on the first entry that overruns the body;
    // writing back a partial list would lose the rest.
    for (quint32 i = 0; i < count; ++i) {
        if (pos + 4 > body.size()) {
            return std::nullopt;
        }
        const quint32 length = readLe32(body.constData() + pos);
        pos += 4;
        if (pos + qint64(length) > body.size()) {
            return std::nullopt;
        }
        // Entries stay raw bytes, because a round trip through QString would alter any that are
        // not valid UTF-8.
        const QByteArray raw = body.mid(pos, length);
        pos += length;
        const qsizetype eq = raw.indexOf('=');
        const QString key = eq >= 1 ? QString::fromUtf8(raw.left(eq)).toUpper() : QString();
        // The file's name is upper-cased but the requested one is not, so callers must pass
        // upper-case names. Setting A=2 on the entries a=1, x, A=3 gives A=2, x: the first match
        // is replaced, the second dropped.
        const auto set = std::find_if(comments.begin(), comments.end(), [&](const auto& c) { return c.first == key; });
        if (set == comments.end()) {
            entries.append(raw);
        } else if (!placed.contains(key)) {
            placed.insert(key, entries.size());
            entries.append((set->first + QLatin1Char('=') + set->second).toUtf8());
        }
    }
    for (const auto& [key, value] : comments) {
        if (!placed.contains(key)) {
            entries.append((key + QLatin1Char('=') + value).toUtf8());
        }
    }
    // Carries over the vendor length and text; the entry count is written anew, since repeats may
    // have gone and new names come in.
    QByteArray out = body.left(4 + qint64(vendor));
    appendLe32(out, quint32(entries.size()));
    for (const QByteArray& entry : entries) {
        appendLe32(out, quint32(entry.size()));
        out += entry;
    }
    return out;
}

FlacRewrite writeFlacWithComments(const QString& path, const QString& partPath, const QList<QPair<QString, QString>>& comments)
{
    Fd in{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        fail(QStringLiteral("Could not open the file."), path, errno);
    }
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        fail(QStringLiteral("Could not read the file."), path, errno);
    }
    const auto block = findCommentBlock(in.fd, info.st_size);
    if (!block) {
        return FlacRewrite::notTagged;
    }
    QByteArray body(block->length, Qt::Uninitialized);
    if (::lseek(in.fd, block->headerOffset + 4, SEEK_SET) < 0 || !readExactly(in.fd, body.data(), size_t(body.size()))) {
        fail(QStringLiteral("Could not read the file."), path, EIO);
    }
    const auto newBody = withComments(body, comments);
    // Both notTagged returns come before the part file is opened, so they leave nothing to clean
    // up.
    if (!newBody || newBody->size() > kMaxBlockLength) {
        return FlacRewrite::notTagged;
    }
    // O_TRUNC empties a leftover part file, and O_NOFOLLOW makes the open fail if a symbolic link
    // sits at that name. The original's permission bits are passed on, subject to the umask.
    Fd out{::open(QFile::encodeName(partPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  info.st_mode & 0777)};
    if (out.fd < 0) {
        fail(QStringLiteral("Could not create the tagged copy."), partPath, errno);
    }
    // With a header at offset 42 and a body of 100 bytes, this copies bytes 0 to 41, then come the
    // new header and body, then everything from byte 146.
    copyRange(in.fd, 0, block->headerOffset, out.fd, partPath);
    const qint64 length = newBody->size();
    const char header[4] = {char(block->typeByte), char((length >> 16) & 0xff), char((length >> 8) & 0xff), char(length & 0xff)};
    writeAll(out.fd, header, 4, partPath);
    writeAll(out.fd, newBody->constData(), size_t(newBody->size()), partPath);
    copyRange(in.fd, block->headerOffset + 4 + block->length, -1, out.fd, partPath);
    // On disk before it can replace the original.
    if (::fsync(out.fd) != 0) {
        fail(QStringLiteral("Could not flush the tagged copy."), partPath, errno);
    }
    return FlacRewrite::written;
}

QCoro::Task<void> PermanentDownloadMediaIdentity::writeIdentityTags(QString file, QString fingerprint, QString songId) const
{
    if (!file.toLower().endsWith(QLatin1String(".flac"))) {
        co_return;
    }
    // Next to the original, so the rename stays within one folder.
    const QString partPath = file + QStringLiteral(".tarlo-writing");
    const QList<QPair<QString, QString>> comments{{QString::fromLatin1(kTarloSongIdKey), songId},
                                                  {QString::fromLatin1(kTarloProfileFingerprintKey), fingerprint}};
    // The read and the rewrite both block on the file: off the event loop.
    // None: the file carries these tags already.
    Completer<std::optional<FlacRewrite>> done;
    // The lambda holds its own copies, so the worker does not depend on the coroutine's variables.
    QThreadPool::globalInstance()->start([done, file, partPath, comments, fingerprint, songId] {
        try {
            const auto current = readFlacComments(file);
            // value() gives an empty string for a missing tag, which would equal an empty id or
            // fingerprint; contains() tells the two apart.
            if (current.value(QString::fromLatin1(kTarloSongIdKey)) == songId
                && current.contains(QString::fromLatin1(kTarloSongIdKey))
                && current.value(QString::fromLatin1(kTarloProfileFingerprintKey)) == fingerprint
                && current.contains(QString::fromLatin1(kTarloProfileFingerprintKey))) {
                done.complete(std::nullopt);
                return;
            }
            done.complete(writeFlacWithComments(file, partPath, comments));
        } catch (...) {
            done.completeError(std::current_exception());
        }
    });
    // The exception is held back so that the part file is removed first, then rethrown at the end.
    // A handler could not co_await, should the clean-up ever need it.
    std::exception_ptr failure;
    try {
        const std::optional<FlacRewrite> outcome = co_await done.wait();
        if (outcome == FlacRewrite::written) {
            co_await renameWithRetry(partPath, file);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // exists() follows links and is false for a dangling one, hence the second test. After a
    // successful rename there is nothing left here.
    if (QFileInfo::exists(partPath) || QFileInfo(partPath).isSymLink()) {
        QFile::remove(partPath);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarlo
