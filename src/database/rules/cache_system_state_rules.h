/*
 * Declares how a version text becomes a cache epoch and how that number is stored and read.
 */
#pragma once

#include "common/error_description.h"
#include "database/tables/cache_system_state_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

class Connection;

// Thrown by cacheEpochOf() for a text without three dot-separated parts, or with a major or minor
// that is no number or is out of range.
class InvalidAppVersionException : public std::invalid_argument, public NamedError {
public:
    InvalidAppVersionException()
        : std::invalid_argument("Invalid app version")
    {
    }
    const char* typeName() const override { return "InvalidAppVersionException"; }
};

// major * 1000 + minor of a version text "major.minor.patch[+build]".
qint64 cacheEpochOf(const QString& appVersion);
void writeCacheEpoch(Connection& connection, qint64 epoch);
std::optional<qint64> readCacheEpoch(Connection& connection);

} // namespace tarlo
