#pragma once

#include "common/error_description.h"
#include "database/tables/entity_identity_aliases_table.h"
#include "database/tables/schema_enums.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace tarlo {

class Connection;

QString identityKindWord(IdentityKind kind);

// An alias the writer refuses; nothing was written.
class IdentityRemapException : public std::invalid_argument, public NamedError {
public:
    explicit IdentityRemapException(const QString& message)
        : std::invalid_argument(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }
    const char* typeName() const override { return "IdentityRemapException"; }

private:
    QString message_;
};

// Records that the server now calls oldId newId: ids trimmed, refused when
// empty or equal or when newId names no row of the kind's table. An alias
// of the same kind and old id is updated in place (server_id NULL), so each
// old id has at most one. In the same transaction the pending reviews of the
// old id go and its starred-absence rows move to the new id (every server).
void recordIdentityAlias(Connection& connection, IdentityKind kind, const QString& oldId, const QString& newId,
                         const QString& matchReason, const QDateTime& now);

// Follows the aliases of the kind from id to id, stopping at an id without
// an alias, at an alias to itself or at an id seen before; of several
// aliases of one old id the newest (greatest id) counts.
QString resolveIdentityAlias(Connection& connection, IdentityKind kind, const QString& id);

} // namespace tarlo
