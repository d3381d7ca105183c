/*
 * Answers each storage call with an exception that names the channel and method, without looking
 * at the arguments. The calls share one throwing helper. The two static functions need no channel:
 * one turns a platform error into an exception, the other turns a listing entry into a document.
 */
#include "features/downloads/data/android_saf_storage.h"

#include "common/file_system_exception.h"

namespace tarlo {

// The two-argument arg() fills both places in one pass, so a "%1" inside a name is not replaced
// again.
MissingPlatformChannelException::MissingPlatformChannelException(const QString& channel, const QString& method)
    : std::runtime_error(QStringLiteral("No implementation found for method %1 on channel %2")
                             .arg(method, channel)
                             .toStdString())
{
}

namespace {

// Being [[noreturn]] is what lets the value-returning methods below end without a return
// statement.
[[noreturn]] void missing(const char* channel, const char* method)
{
    throw MissingPlatformChannelException(QString::fromLatin1(channel), QString::fromLatin1(method));
}

} // namespace

QString AndroidSafStorage::writeFromFile(const QString&, const QString&, const QString&, const QString&, bool) const
{
    missing(kStorageChannel, "writeFromFile");
}

QString AndroidSafStorage::materialize(const QString&) const
{
    missing(kStorageChannel, "materialize");
}

std::optional<QString> AndroidSafStorage::findDocument(const QString&, const QString&) const
{
    missing(kStorageChannel, "findDocument");
}

QHash<QString, QString> AndroidSafStorage::readFlacIdentity(const QString&) const
{
    missing(kStorageChannel, "readFlacIdentity");
}

QList<AndroidSafDocument> AndroidSafStorage::listRecursively(const QString&) const
{
    missing(kStorageChannel, "listRecursively");
}

AndroidSafTree AndroidSafStorage::validateWritableTree(const QString&) const
{
    missing(kStorageChannel, "validateWritableTree");
}

bool AndroidSafStorage::documentExists(const QString&) const
{
    // This check belongs to the playback channel, under the name "exists", unlike the other calls.
    missing(kPlaybackChannel, "exists");
}

void AndroidSafStorage::throwFileSystemError(const PlatformChannelError& error, const QString& fallbackMessage)
{
    // Stays empty for other codes, so the exception then carries no OS error.
    std::optional<OsError> os;
    if (error.code == QLatin1String("NO_SPACE")) {
        os = OsError{28, error.code};
    } else if (error.code == QLatin1String("PERMISSION_DENIED")) {
        os = OsError{13, error.code};
    }
    // An empty platform message is treated like a missing one.
    const QString message = error.message && !error.message->isEmpty() ? *error.message : fallbackMessage;
    throw FileSystemException(message, {}, os);
}

AndroidSafDocument AndroidSafStorage::documentFromMap(const QVariantMap& entry)
{
    const QVariant uri = entry.value(QStringLiteral("uri"));
    // The type is checked because toString() would also turn a number into text. A missing uri
    // fails here as well, while a missing path becomes empty and a missing or non-numeric size
    // becomes 0.
    if (uri.typeId() != QMetaType::QString) {
        throw std::invalid_argument("listing entry without a text uri");
    }
    AndroidSafDocument document;
    document.uri = uri.toString();
    document.relativePath = entry.value(QStringLiteral("relativePath")).toString();
    document.size = entry.value(QStringLiteral("size")).toLongLong();
    return document;
}

} // namespace tarlo
