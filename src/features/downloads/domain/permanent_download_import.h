#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace tarlo {

namespace PermanentDownloadImportEnums {
Q_NAMESPACE
enum class PermanentDownloadImportDisposition { recognized, alreadyRegistered, ambiguous, unmatched, profileMismatch, inaccessible };
Q_ENUM_NS(PermanentDownloadImportDisposition)
enum class PermanentDownloadMatchOrigin { manifest, embeddedIdentity, filenameArtist, filenameOnly, alreadyRegistered, ambiguous, unmatched };
Q_ENUM_NS(PermanentDownloadMatchOrigin)
} // namespace PermanentDownloadImportEnums
using PermanentDownloadImportEnums::PermanentDownloadImportDisposition;
using PermanentDownloadImportEnums::PermanentDownloadMatchOrigin;

// One file of a download folder as the preview classified it.
struct PermanentDownloadImportItem {
    QString relativePath;
    qint64 fileSize = 0;
    QString format;
    PermanentDownloadImportDisposition disposition = PermanentDownloadImportDisposition::unmatched;
    std::optional<QString> songId;
    std::optional<QString> documentUri;
    std::optional<PermanentDownloadMatchOrigin> origin;
    std::optional<QString> matchTitle;
    std::optional<QString> claimedSongId;
    QHash<QString, QString> tags;
    bool operator==(const PermanentDownloadImportItem&) const = default;
};

struct PermanentDownloadImportPreview {
    QString rootPath;
    QList<PermanentDownloadImportItem> items;

    int inaccessibleCount() const;
    int protectedCount() const;
    bool operator==(const PermanentDownloadImportPreview&) const = default;
};

struct PermanentDownloadImportResult {
    int importedCount = 0;
    bool operator==(const PermanentDownloadImportResult&) const = default;
};

// The 35 extensions the re-adoption pass takes for audio.
bool isReadoptionAudioExtension(const QString& format);
QString mimeTypeForExtension(const QString& format);

// Which files of an import still wait for the user's choice.
struct ManualDownloadMatchingState {
    std::optional<PermanentDownloadImportPreview> preview;
    int clearImportedCount = 0;
    QSet<QString> pendingPaths;
    bool operator==(const ManualDownloadMatchingState&) const = default;
};

// The notifier behind manual matching; lives as long as the application.
class ManualDownloadMatchingController {
public:
    const ManualDownloadMatchingState& state() const { return state_; }
    void setFromPreview(const PermanentDownloadImportPreview& preview, int clearImportedCount);
    void removeMatched(const QSet<QString>& paths);
    void reset();
    // In pendingPaths and still ambiguous or unmatched.
    bool needsReview(const PermanentDownloadImportItem& item) const;

private:
    ManualDownloadMatchingState state_;
};

} // namespace tarlo
