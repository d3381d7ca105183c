/*
 * Gives later index checks a starting cursor and builds the metadata updates that record or drop a
 * half-finished verification. establishIndexesCursor makes one budgeted getIndexes request and
 * sorts a failure first with stopsTheRun, then with isEndpointUnavailable. A run that is not
 * stopped ends by dropping the pending progress and marking the library current, with or without a
 * usable index. Throughout the updates, std::monostate stands for a key without a value.
 */
#include "features/library/data/library_indexes_cursor.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/ordered_json.h"
#include "features/library/data/library_sync_freshness.h"

namespace tarlo {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// Rethrowing is the way to examine the type behind an exception_ptr, so the pointer must not be
// null. Types not listed here count as a failure of the index alone and let the run go on.
bool stopsTheRun(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncNetworkDeferredException&) {
        return true;
    } catch (const SyncCancelledException&) {
        // A cancel stops the run here too rather than marking the index
        // unusable for a day.
        return true;
    } catch (const SubsonicResponseBudgetExceededException&) {
        return true;
    } catch (const SubsonicSyncLimitException&) {
        return true;
    } catch (const SubsonicForbiddenException&) {
        return true;
    } catch (const SubsonicAuthException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool isEndpointUnavailable(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicNotFoundException&) {
        return true;
    } catch (const SubsonicGenericException& generic) {
        // A generic error without a code becomes 0, which matches neither status and so does not
        // count as unavailable.
        const int code = generic.code().value_or(0);
        return code == 404 || code == 501;
    } catch (...) {
        return false;
    }
}

// The offset counts into exactly this id list, so the two are written together; saving one without
// the other would make a resumed run skip or repeat artists.
SyncMetadataUpdates pendingIndexesMetadata(const QStringList& orderedArtistIds, std::optional<QDateTime> cursor,
                                           const QString& fingerprint, qint64 offset)
{
    OrderedJson ids = OrderedJson::array();
    for (const QString& id : orderedArtistIds) {
        ids.push_back(id.toStdString());
    }
    SyncMetadataUpdates updates;
    updates.append({key(sync_metadata_keys::kPendingIndexesFingerprint), fingerprint});
    updates.append({key(sync_metadata_keys::kPendingIndexesCursor),
                    cursor ? SyncMetadataValue(*cursor) : SyncMetadataValue(std::monostate{})});
    updates.append({key(sync_metadata_keys::kPendingIndexesOffset), offset});
    updates.append({key(sync_metadata_keys::kPendingIndexesArtistIds), dumpOrderedJson(ids)});
    updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("verificationPending")});
    return updates;
}

SyncMetadataUpdates clearedPendingIndexes()
{
    SyncMetadataUpdates updates;
    // Freshness is not touched here although pendingIndexesMetadata sets it, so callers append
    // their own value after these updates.
    for (const char* name : {sync_metadata_keys::kPendingIndexesFingerprint, sync_metadata_keys::kPendingIndexesCursor,
                             sync_metadata_keys::kPendingIndexesOffset, sync_metadata_keys::kPendingIndexesArtistIds}) {
        updates.append({key(name), std::monostate{}});
    }
    return updates;
}

QCoro::Task<void> establishIndexesCursor(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics)
{
    const QDateTime now = QDateTime::currentDateTime();
    SubsonicLibrarySyncApi* api = &engine.api();
    SyncRequestScope* scope = metrics.handles.requestScope;
    std::function<QCoro::Task<Indexes>()> fetch = [api, scope] { return api->getIndexes(scope); };
    std::optional<Indexes> indexes;
    std::exception_ptr failure;
    try {
        indexes = co_await engine.budgetedRequest<Indexes>(metrics, QStringLiteral("getIndexes"), fetch);
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the error is kept and dealt with after
        // the try block.
        failure = std::current_exception();
    }
    if (failure) {
        if (stopsTheRun(failure)) {
            std::rethrow_exception(failure);
        }
        if (!isEndpointUnavailable(failure)) {
            AppLogger::warning(
                QStringLiteral("Could not establish the post-full-sync indexes cursor: %1").arg(errorText(failure)));
        }
    }
    // An index that arrived without a time ends up here as well, because there is nothing to use
    // as a cursor.
    if (!indexes || !indexes->lastModified) {
        SyncMetadataUpdates updates;
        updates.append({key(sync_metadata_keys::kIndexesUnsupportedAt), now});
        updates.append({key(sync_metadata_keys::kHealthCheckedAt), now});
        updates += clearedPendingIndexes();
        updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("current")});
        co_await engine.mergeSyncMetadata(updates, metrics);
        co_return;
    }
    // The fingerprint is merged before the cursor. If the second merge fails, the old cursor is
    // still in place and the next check does not start from a time whose fingerprint was never
    // stored.
    SyncMetadataUpdates fingerprint;
    fingerprint.append({key(sync_metadata_keys::kIndexesFingerprint), indexesFingerprint(*indexes)});
    co_await engine.mergeSyncMetadata(fingerprint, metrics);
    SyncMetadataUpdates updates;
    updates.append({key(sync_metadata_keys::kIndexesCursor), *indexes->lastModified});
    updates.append({key(sync_metadata_keys::kIndexesUnsupportedAt), std::monostate{}});
    updates.append({key(sync_metadata_keys::kHealthCheckedAt), now});
    updates += clearedPendingIndexes();
    updates.append({key(sync_metadata_keys::kFreshness), QStringLiteral("current")});
    co_await engine.mergeSyncMetadata(updates, metrics);
}

} // namespace tarlo
