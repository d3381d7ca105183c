#pragma once

#include "api/outside_service_cache.h"
#include "common/ordered_json.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// Answers of outside services on disk, one small file per (namespace, key),
// each with its own lifetime. Nothing here ever fails its caller: a damaged,
// foreign or expired file is a miss, a failed write is a debug line.
class IntegrationJsonCache : public OutsideServiceCache {
public:
    using RootFunction = std::function<QString()>;
    using Clock = std::function<QDateTime()>;
    using LogSink = std::function<void(const QString&)>;

    static constexpr qint64 kMaxEntryBytes = 8 * 1024 * 1024;
    // Start-up sweep of each namespace: at most this many files looked at.
    static constexpr int kSweepLimitPerNamespace = 500;
    // A temporary file older than this belongs to no write still running.
    static constexpr std::chrono::minutes kStaleTemporaryAge{60};

    // The root function gives the application support directory (empty when
    // unknown); the clock the current time; the sink takes debug lines.
    explicit IntegrationJsonCache(RootFunction root = {}, Clock clock = {}, LogSink debug = {});

    std::optional<IntegrationCacheHit> read(const QString& nameSpace, const QString& key) override;
    void write(const QString& nameSpace, const QString& key, const OrderedJson& value,
               std::chrono::milliseconds lifetime) override;
    void clear(const QString& nameSpace);

    // Throws std::invalid_argument ("namespace") for a namespace that is not
    // lower-case letters, digits, ".", "_" and "-" starting with a letter or
    // digit. Neither creates anything.
    QString directoryFor(const QString& nameSpace);
    QString fileFor(const QString& nameSpace, const QString& key);

    static bool isValidNamespace(const QString& nameSpace);

private:
    QString preparedRoot();
    void sweep(const QString& cacheDirectory);

    RootFunction root_;
    Clock clock_;
    LogSink debug_;
    qint64 writeCounter_ = 0;
    std::optional<QString> preparedRoot_;
};

} // namespace tarlo
