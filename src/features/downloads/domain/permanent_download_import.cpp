/*
 * Classifies files found for re-adoption and tracks which of them still need a manual decision.
 * The controller takes a preview, collects the paths of its undecided items as pending, and
 * removes paths as they are matched. The stored preview is not altered by that, so the pending set
 * is what tells settled items from open ones.
 */
#include "features/downloads/domain/permanent_download_import.h"

#include <algorithm>

namespace tarlo {

namespace {

// Used both to fill the pending set and to answer needsReview, so the two agree on which
// dispositions are undecided.
bool waitsForReview(PermanentDownloadImportDisposition disposition)
{
    return disposition == PermanentDownloadImportDisposition::ambiguous
           || disposition == PermanentDownloadImportDisposition::unmatched;
}

} // namespace

int PermanentDownloadImportPreview::inaccessibleCount() const
{
    return int(std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item.disposition == PermanentDownloadImportDisposition::inaccessible;
    }));
}

// Counts the items whose disposition is profileMismatch; inaccessible ones are counted separately.
int PermanentDownloadImportPreview::protectedCount() const
{
    return int(std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item.disposition == PermanentDownloadImportDisposition::profileMismatch;
    }));
}

bool isReadoptionAudioExtension(const QString& format)
{
    // Entries are lower case and have no dot, so ".mp3" is not found. "bin" belongs here because
    // expectedExtension and cachedTrackExtension fall back to it when no format is known.
    static const QSet<QString> extensions{
        QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("m4a"), QStringLiteral("m4b"), QStringLiteral("mp4"),
        QStringLiteral("aac"), QStringLiteral("alac"), QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
        QStringLiteral("spx"), QStringLiteral("wav"), QStringLiteral("wma"), QStringLiteral("mpc"), QStringLiteral("ape"),
        QStringLiteral("wv"), QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("dsf"), QStringLiteral("dff"),
        QStringLiteral("tta"), QStringLiteral("mka"), QStringLiteral("webm"), QStringLiteral("caf"), QStringLiteral("3gp"),
        QStringLiteral("amr"), QStringLiteral("ac3"), QStringLiteral("dts"), QStringLiteral("bin"), QStringLiteral("aifc"),
        QStringLiteral("asf"), QStringLiteral("tak"), QStringLiteral("shn"), QStringLiteral("mp2"), QStringLiteral("dsd")};
    return extensions.contains(format.toLower());
}

QString mimeTypeForExtension(const QString& format)
{
    const QString f = format.toLower();
    if (f == QLatin1String("flac")) {
        return QStringLiteral("audio/flac");
    }
    if (f == QLatin1String("mp3")) {
        return QStringLiteral("audio/mpeg");
    }
    if (f == QLatin1String("m4a") || f == QLatin1String("mp4")) {
        return QStringLiteral("audio/mp4");
    }
    if (f == QLatin1String("aac")) {
        return QStringLiteral("audio/aac");
    }
    if (f == QLatin1String("ogg") || f == QLatin1String("opus")) {
        return QStringLiteral("audio/ogg");
    }
    if (f == QLatin1String("wav")) {
        return QStringLiteral("audio/wav");
    }
    // The audio extensions accepted above are more than the types listed here; "wma", for one,
    // gets this generic type.
    return QStringLiteral("application/octet-stream");
}

// Replaces the whole state, so paths still pending from an earlier preview are forgotten. Pending
// paths form a set, and items sharing a relative path are therefore settled together.
void ManualDownloadMatchingController::setFromPreview(const PermanentDownloadImportPreview& preview, int clearImportedCount)
{
    QSet<QString> pending;
    for (const auto& item : preview.items) {
        if (waitsForReview(item.disposition)) {
            pending.insert(item.relativePath);
        }
    }
    state_ = {preview, clearImportedCount, pending};
}

// Paths that are not pending are ignored, so passing the same ones twice does no harm.
void ManualDownloadMatchingController::removeMatched(const QSet<QString>& paths)
{
    state_.pendingPaths.subtract(paths);
}

void ManualDownloadMatchingController::reset()
{
    state_ = {};
}

bool ManualDownloadMatchingController::needsReview(const PermanentDownloadImportItem& item) const
{
    // Both tests are needed: the path drops out once the item is matched, although its disposition
    // in the stored preview stays the same, and the disposition excludes an item that has since
    // been classified differently under a pending path.
    return state_.pendingPaths.contains(item.relativePath) && waitsForReview(item.disposition);
}

} // namespace tarlo
