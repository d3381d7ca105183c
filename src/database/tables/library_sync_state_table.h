/*
 * Lists the columns of library_sync_state once and hands that list to the macro that declares the
 * table, so a column is added or changed in one place. server_id is the one Req column; every
 * other NotNull column carries a default, and the nullable ones have none, so a row can begin from
 * the server id alone. A new NotNull column needs a default too, or such an insert fails. Defaults
 * are SQL text, which is why a word brings its own quotes, as in 'unknown', while a number such as
 * 500 does not. The row hangs on server_config and is deleted with it by the cascade.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// The durable per-server state of the library sync (one row per server).
#define TARLO_LIBRARY_SYNC_STATE_COLUMNS(X) \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, "REFERENCES server_config (id) ON DELETE CASCADE")     \
    X(plannerVersion, "planner_version", Integer, NotNull, Opt, "2", nullptr)                                       \
    X(providerFingerprint, "provider_fingerprint", Text, Null, Opt, nullptr, nullptr)                               \
    X(conditionalIndexesMode, "conditional_indexes_mode", Text, NotNull, Opt, "'unknown'", nullptr)                 \
    X(bulkSearchMode, "bulk_search_mode", Text, NotNull, Opt, "'unknown'", nullptr)                                 \
    X(bulkSearchQuery, "bulk_search_query", Text, Null, Opt, nullptr, nullptr)                                      \
    X(safePageSize, "safe_page_size", Integer, NotNull, Opt, "500", nullptr)                                        \
    X(detailConcurrency, "detail_concurrency", Integer, NotNull, Opt, "2", nullptr)                                 \
    X(averageLatencyMs, "average_latency_ms", Integer, Null, Opt, nullptr, nullptr)                                 \
    X(endpointFailureJson, "endpoint_failure_json", Text, Null, Opt, nullptr, nullptr)                              \
    X(catalogCursor, "catalog_cursor", DateTime, Null, Opt, nullptr, nullptr)                                       \
    X(catalogFingerprint, "catalog_fingerprint", Text, Null, Opt, nullptr, nullptr)                                 \
    X(currentGeneration, "current_generation", Integer, NotNull, Opt, "0", nullptr)                                 \
    X(candidateGeneration, "candidate_generation", Integer, Null, Opt, nullptr, nullptr)                            \
    X(candidateStatus, "candidate_status", Name<SyncCandidateStatus>, Null, Opt, nullptr, nullptr)                  \
    X(candidateStartedAt, "candidate_started_at", DateTime, Null, Opt, nullptr, nullptr)                            \
    X(candidateCarriedForwardCount, "candidate_carried_forward_count", Integer, NotNull, Opt, "0", nullptr)         \
    X(lastApplyDurationMs, "last_apply_duration_ms", Integer, Null, Opt, nullptr, nullptr)                          \
    X(lastPromotionDiagnosticsJson, "last_promotion_diagnostics_json", Text, Null, Opt, nullptr, nullptr)           \
    X(lastCheckedAt, "last_checked_at", DateTime, Null, Opt, nullptr, nullptr)                                      \
    X(lastCatalogSyncedAt, "last_catalog_synced_at", DateTime, Null, Opt, nullptr, nullptr)                         \
    X(initialCatalogUsableAt, "initial_catalog_usable_at", DateTime, Null, Opt, nullptr, nullptr)                   \
    X(lastAuxiliarySyncedAt, "last_auxiliary_synced_at", DateTime, Null, Opt, nullptr, nullptr)                     \
    X(lastAuditAt, "last_audit_at", DateTime, Null, Opt, nullptr, nullptr)                                          \
    X(auditOffset, "audit_offset", Integer, NotNull, Opt, "0", nullptr)                                             \
    X(failureStreak, "failure_streak", Integer, NotNull, Opt, "0", nullptr)                                         \
    X(nextEligibleAt, "next_eligible_at", DateTime, Null, Opt, nullptr, nullptr)                                    \
    X(nextAutomaticCheckAt, "next_automatic_check_at", DateTime, Null, Opt, nullptr, nullptr)                       \
    X(androidBackgroundSyncEnabled, "android_background_sync_enabled", Bool, NotNull, Opt, "0", nullptr)            \
    X(androidScheduleReconciledAt, "android_schedule_reconciled_at", DateTime, Null, Opt, nullptr, nullptr)         \
    X(androidRequestedIntervalMinutes, "android_requested_interval_minutes", Integer, Null, Opt, nullptr, nullptr)  \
    X(androidWorkId, "android_work_id", Text, Null, Opt, nullptr, nullptr)                                          \
    X(androidWorkState, "android_work_state", Text, Null, Opt, nullptr, nullptr)                                    \
    X(androidWorkAttemptCount, "android_work_attempt_count", Integer, NotNull, Opt, "0", nullptr)                   \
    X(androidWorkerStartedAt, "android_worker_started_at", DateTime, Null, Opt, nullptr, nullptr)                   \
    X(androidWorkerCompletedAt, "android_worker_completed_at", DateTime, Null, Opt, nullptr, nullptr)               \
    X(androidWorkerDurationMs, "android_worker_duration_ms", Integer, Null, Opt, nullptr, nullptr)                  \
    X(androidWorkerResult, "android_worker_result", Text, Null, Opt, nullptr, nullptr)                              \
    X(androidWorkerStopReason, "android_worker_stop_reason", Text, Null, Opt, nullptr, nullptr)                     \
    X(lastPlanKind, "last_plan_kind", Text, Null, Opt, nullptr, nullptr)                                            \
    X(lastPlanReason, "last_plan_reason", Text, Null, Opt, nullptr, nullptr)                                        \
    X(lastRunBytes, "last_run_bytes", Integer, NotNull, Opt, "0", nullptr)                                          \
    X(lastRunRequests, "last_run_requests", Integer, NotNull, Opt, "0", nullptr)                                    \
    X(deletionCandidateFingerprint, "deletion_candidate_fingerprint", Text, Null, Opt, nullptr, nullptr)            \
    X(deletionCandidateCount, "deletion_candidate_count", Integer, NotNull, Opt, "0", nullptr)

// NoRowid goes with the server_id key that info() names: SQLite does not make up an integer key
// for a table without a rowid, so each insert has to bring the server id. The candidate and
// deletion-candidate columns belong together. LibrarySyncWorkStore::clearDurableSyncWork resets
// them in one UPDATE, the nullable ones to NULL and the two NotNull counts to 0, and leaves the
// rest of the row, current_generation included, as it was. A new column that describes the
// candidate has to join that UPDATE, or its value outlives the candidate it belongs to.
TARLO_DECLARE_TABLE(LibrarySyncState, TARLO_LIBRARY_SYNC_STATE_COLUMNS, NoRowid)

} // namespace tarlo
