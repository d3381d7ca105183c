/*
 * Lists the columns of server_config, from which the closing declaration builds the table type.
 * AUTOINCREMENT does not hand out the id of a deleted row again, so a leftover reference cannot
 * come to point at another server.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The servers signed in to. Holds no password: credentials live in the keyring.
#define TARLO_SERVER_CONFIG_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")           \
    X(name, "name", Text, Null, Opt, nullptr, nullptr)                                 \
    X(url, "url", Text, NotNull, Req, nullptr, nullptr)                                \
    X(username, "username", Text, NotNull, Req, nullptr, nullptr)                      \
    X(apiVersion, "api_version", Text, NotNull, Req, nullptr, nullptr)                 \
    X(capabilities, "capabilities", Text, Null, Opt, nullptr, nullptr)                 \
    X(lastSynced, "last_synced", DateTime, Null, Opt, nullptr, nullptr)                \
    X(lastFullSynced, "last_full_synced", DateTime, Null, Opt, nullptr, nullptr)       \
    X(isAuthenticated, "is_authenticated", Bool, NotNull, Opt, "1", nullptr)           \
    X(alternateUrl, "alternate_url", Text, Null, Opt, nullptr, nullptr)                \
    X(alternateIsInternal, "alternate_is_internal", Bool, NotNull, Opt, "0", nullptr)  \
    X(useLegacyAuth, "use_legacy_auth", Bool, NotNull, Opt, "0", nullptr)

// NoRowid does not make this a WITHOUT ROWID table: createTableSql writes no such clause, and
// SQLite allows AUTOINCREMENT only on rowid tables.
TARLO_DECLARE_TABLE(ServerConfig, TARLO_SERVER_CONFIG_COLUMNS, NoRowid)

} // namespace tarlo
