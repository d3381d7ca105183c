/*
 * Reads and writes the engine's bookkeeping values in the server's capabilities text. Writing
 * converts typed values into markers and hands them over in one call; reading goes through
 * readSyncMetadataValue, on which the typed readers build. Those readers report no errors: absent
 * or malformed text becomes 0, none, an empty collection or verificationPending, so callers can't
 * tell a missing value from a damaged one. albumFingerprint stands apart and only hashes album
 * fields.
 */
#include "features/library/domain/sync_metadata.h"

#include "common/ordered_json.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tarlo {

std::optional<QString> mergeSyncMetadataJson(const std::optional<QString>& capabilities,
                                             const SyncMetadataUpdates& updates)
{
    QList<std::pair<QString, SyncMarkerValue>> markers;
    markers.reserve(updates.size());
    for (const auto& [key, value] : updates) {
        // Truth values are turned into text here, while times, texts and integers are passed on in
        // their own type.
        if (const auto* flag = std::get_if<bool>(&value)) {
            markers.append({key, *flag ? QStringLiteral("true") : QStringLiteral("false")});
        } else if (const auto* time = std::get_if<QDateTime>(&value)) {
            markers.append({key, *time});
        } else if (const auto* text = std::get_if<QString>(&value)) {
            markers.append({key, *text});
        } else if (const auto* number = std::get_if<qint64>(&value)) {
            markers.append({key, *number});
        } else {
            // An empty variant is kept as an explicit entry, because it asks for the key's
            // removal; skipping it would leave the old value in place.
            markers.append({key, std::monostate{}});
        }
    }
    return applySyncMarkerUpdates(capabilities, markers);
}

std::optional<QString> readSyncMetadataValue(const std::optional<QString>& capabilities, const QString& key)
{
    return syncMarker(capabilities, key);
}

qint64 readSyncMetadataInt(const std::optional<QString>& capabilities, const QString& key)
{
    const std::optional<QString> text = readSyncMetadataValue(capabilities, key);
    if (!text) {
        return 0;
    }
    bool ok = false;
    // The whole trimmed text must be a number that fits 64 bits: " 7 " gives 7, while "7x" or an
    // overflowing number gives 0.
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<QDateTime> readSyncMetadataTime(const std::optional<QString>& capabilities, const QString& key)
{
    const std::optional<QString> text = readSyncMetadataValue(capabilities, key);
    if (!text) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    // Changes only the representation, not the instant: 10:00 with "Z" becomes 12:00 on a machine
    // at UTC+2.
    return time.toLocalTime();
}

LibrarySyncFreshness readSyncFreshness(const std::optional<QString>& capabilities)
{
    const std::optional<QString> text =
        readSyncMetadataValue(capabilities, QString::fromLatin1(sync_metadata_keys::kFreshness));
    if (!text) {
        return LibrarySyncFreshness::verificationPending;
    }
    // Covers a stored name that matches no enumerator; the absent key was handled above.
    return syncEnumFromName<LibrarySyncFreshness>(*text).value_or(LibrarySyncFreshness::verificationPending);
}

PendingIndexesProgress readPendingIndexesProgress(const std::optional<QString>& capabilities)
{
    PendingIndexesProgress progress;
    const std::optional<QString> text =
        readSyncMetadataValue(capabilities, QString::fromLatin1(sync_metadata_keys::kPendingIndexesArtistIds));
    const std::optional<OrderedJson> parsed = text ? tryParseOrderedJson(*text) : std::nullopt;
    // Text that is missing, unparsable or not an array leaves the list empty, which makes the
    // offset and the remainder 0 as well.
    if (parsed && parsed->is_array()) {
        for (const OrderedJson& element : *parsed) {
            // A wrong element is skipped without giving up the rest of the list.
            if (!element.is_string()) {
                continue;
            }
            const QString id = qStringOf(element).trimmed();
            if (!id.isEmpty()) {
                progress.artistIds.append(id);
            }
        }
    }
    // Counted after filtering, so the offset is measured against the kept ids and not the stored
    // elements.
    const qint64 count = progress.artistIds.size();
    const qint64 offset =
        readSyncMetadataInt(capabilities, QString::fromLatin1(sync_metadata_keys::kPendingIndexesOffset));
    // Keeps the remainder between 0 and the count. With 5 ids, a stored offset of 7 becomes 5 with
    // 0 remaining, and -1 becomes 0 with 5 remaining.
    progress.offset = std::clamp<qint64>(offset, 0, count);
    progress.remaining = count - progress.offset;
    return progress;
}

qint64 pendingIndexArtistsRemaining(const std::optional<QString>& capabilities)
{
    return readPendingIndexesProgress(capabilities).remaining;
}

QMap<QString, QString> readIncompleteAlbumEvidence(const std::optional<QString>& capabilities)
{
    QMap<QString, QString> evidence;
    const std::optional<QString> text =
        readSyncMetadataValue(capabilities, QString::fromLatin1(sync_metadata_keys::kIncompleteAlbumEvidence));
    if (!text) {
        return evidence;
    }
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(*text);
    if (!parsed || !parsed->is_object()) {
        return evidence;
    }
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        // Entries of other types are dropped one by one, so the remaining evidence stays usable.
        if (it.value().is_string()) {
            evidence.insert(QString::fromStdString(it.key()), qStringOf(it.value()));
        }
    }
    return evidence;
}

QString albumFingerprint(const std::optional<QString>& name, const std::optional<QString>& artistId,
                         const std::optional<QString>& artistName, std::optional<qint64> songCount,
                         std::optional<qint64> duration, const std::optional<QString>& coverArt)
{
    // An absent value becomes JSON null and so hashes differently from an empty text; an absent
    // number likewise differs from 0.
    auto text = [](const std::optional<QString>& value) { return value ? jsonString(*value) : OrderedJson(nullptr); };
    auto number = [](std::optional<qint64> value) { return value ? OrderedJson(*value) : OrderedJson(nullptr); };
    // The array keeps field boundaries apart: name "ab" with artist id "c" can't produce the same
    // input as "a" with "bc". The position of each field is part of the hash, so reordering or
    // adding one changes the fingerprints and breaks comparison with stored ones.
    OrderedJson fields = OrderedJson::array();
    fields.push_back(text(name));
    fields.push_back(text(artistId));
    fields.push_back(text(artistName));
    fields.push_back(number(songCount));
    fields.push_back(number(duration));
    fields.push_back(text(coverArt));
    const std::string utf8 = dumpOrderedJsonUtf8(fields);
    // The view only borrows the bytes of utf8, which has to stay alive until the hash is computed.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

} // namespace tarlo
