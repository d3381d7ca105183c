/*
 * Keeps a table of id replacements for songs, albums and artists, and follows it to the id now in
 * use. recordIdentityAlias checks both ids, writes the alias and, through
 * applyAliasToReviewsAndAbsences, clears or moves rows still filed under the old id, all before
 * one commit. resolveIdentityAlias only reads, going from alias to alias, so chains are stored
 * link by link and joined at lookup.
 */
#include "database/rules/entity_identity_aliases_rules.h"

#include "database/rules/library_recovery_review_rules.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"

#include <QSet>

namespace tarlo {

namespace {

QString kindLabel(IdentityKind kind)
{
    switch (kind) {
    case IdentityKind::song:
        return QStringLiteral("Song");
    case IdentityKind::album:
        return QStringLiteral("Album");
    case IdentityKind::artist:
        return QStringLiteral("Artist");
    }
    return {};
}

// Chosen here, never taken from the caller as text.
const char* existsSql(IdentityKind kind)
{
    switch (kind) {
    case IdentityKind::song:
        return "SELECT 1 FROM songs WHERE id = ?";
    case IdentityKind::album:
        return "SELECT 1 FROM albums WHERE id = ?";
    case IdentityKind::artist:
        return "SELECT 1 FROM artists WHERE id = ?";
    }
    return nullptr;
}

} // namespace

QString identityKindWord(IdentityKind kind)
{
    return storedWordOf(kind);
}

void recordIdentityAlias(Connection& connection, IdentityKind kind, const QString& oldId, const QString& newId,
                         const QString& matchReason, const QDateTime& now)
{
    const QString from = oldId.trimmed();
    const QString to = newId.trimmed();
    if (from.isEmpty() || to.isEmpty() || from == to) {
        throw IdentityRemapException(kindLabel(kind) + QStringLiteral(" identity remapping requires two distinct IDs."));
    }
    JoinedTransaction transaction(connection);
    CachedStatement exists = connection.cached(QLatin1String(existsSql(kind)));
    exists->bindText(1, to);
    // Only the new id must have a row; the old one may be gone already, and a throw here leaves
    // the transaction uncommitted.
    if (exists->step() != StepResult::Row) {
        throw IdentityRemapException(kindLabel(kind) + QStringLiteral(" identity remapping target does not exist."));
    }
    exists->reset();
    // The conflict key leaves out server_id, so an alias written here holds for every server;
    // readReviewEvidence accepts its NULL for whichever server it asks about.
    CachedStatement upsert = connection.cached(QStringLiteral(
        "INSERT INTO entity_identity_aliases (server_id, entity_type, old_id, new_id, match_reason, matched_at) "
        "VALUES (NULL, ?, ?, ?, ?, ?) ON CONFLICT (entity_type, old_id) DO UPDATE SET server_id = NULL, "
        "new_id = excluded.new_id, match_reason = excluded.match_reason, matched_at = excluded.matched_at"));
    upsert->bindText(1, identityKindWord(kind));
    upsert->bindText(2, from);
    upsert->bindText(3, to);
    upsert->bindText(4, matchReason);
    upsert->bindInt64(5, dateTimeToSeconds(now));
    upsert->run();
    applyAliasToReviewsAndAbsences(connection, kind, from, to);
    transaction.commit();
}

QString resolveIdentityAlias(Connection& connection, IdentityKind kind, const QString& id)
{
    CachedStatement next = connection.cached(QStringLiteral(
        "SELECT new_id FROM entity_identity_aliases WHERE entity_type = ? AND old_id = ? ORDER BY id DESC LIMIT 1"));
    QString current = id;
    // Holds the starting id too, so a loop ends: with a to b and b to a stored, a lookup of a
    // reaches b, then meets a again and returns a. With a to b and b to c it returns c.
    QSet<QString> visited{current};
    while (true) {
        // SQLite accepts new bindings only on a statement that has been reset, and the previous
        // round has stepped this one.
        next->reset();
        next->bindText(1, identityKindWord(kind));
        next->bindText(2, current);
        if (next->step() != StepResult::Row) {
            return current;
        }
        const QString target = next->columnText(0);
        if (target == current || visited.contains(target)) {
            return target;
        }
        visited.insert(target);
        current = target;
    }
}

} // namespace tarlo
