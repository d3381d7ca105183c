#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace tarlo {

// The phone-only storage channels have no native side on this platform.
class MissingPlatformChannelException : public std::runtime_error {
public:
    explicit MissingPlatformChannelException(const QString& channel, const QString& method);
};

struct AndroidSafDocument {
    QString uri;
    QString relativePath;
    qint64 size = 0;
    bool operator==(const AndroidSafDocument&) const = default;
};

struct AndroidSafTree {
    QString displayName = QStringLiteral("Selected folder");
    bool canRead = false;
    bool canWrite = false;
    bool canReplace = false;
    bool operator==(const AndroidSafTree&) const = default;
};

// A platform error as the channel reports it.
struct PlatformChannelError {
    QString code;
    std::optional<QString> message;
};

// The storage-access bridge of phones. No download folder here has the
// storage kind "androidSaf", so none of these is ever called; each one
// reports the missing channel, and the error mapping below is what a
// platform side would go through.
class AndroidSafStorage {
public:
    static constexpr const char* kStorageChannel = "com.tarlo.app/permanent_download_storage";
    static constexpr const char* kPlaybackChannel = "com.tarlo.app/permanent_download_playback";

    QString writeFromFile(const QString& mimeType, const QString& relativePath, const QString& sourcePath,
                          const QString& treeUri, bool replace = true) const;
    QString materialize(const QString& uri) const;
    std::optional<QString> findDocument(const QString& treeUri, const QString& relativePath) const;
    QHash<QString, QString> readFlacIdentity(const QString& uri) const;
    QList<AndroidSafDocument> listRecursively(const QString& treeUri) const;
    AndroidSafTree validateWritableTree(const QString& treeUri) const;
    bool documentExists(const QString& uri) const;

    // The channel guard: a platform error becomes a FileSystemException with
    // the platform's message (else the fallback) and OS error 28 for
    // "NO_SPACE", 13 for "PERMISSION_DENIED".
    [[noreturn]] static void throwFileSystemError(const PlatformChannelError& error, const QString& fallbackMessage);
    // A listing entry; a "uri" that is not text is an error.
    static AndroidSafDocument documentFromMap(const QVariantMap& entry);
};

} // namespace tarlo
