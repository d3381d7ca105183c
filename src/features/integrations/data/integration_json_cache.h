#pragma once

#include "api/outside_service_cache.h"
#include "common/ordered_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace tarlo {

// Answers of outside services on disk, one small file per (namespace, key),
// each with its own lifetime. Nothing here ever fails its caller: a damaged,
// foreign or expired file is a miss, a failed write is a debug line.
// Writes, clears and the first-use sweep run in order on a thread of the
// cache's own; until a write has landed, reads answer from it.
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
    // The sink is also called from the cache's thread.
    explicit IntegrationJsonCache(RootFunction root = {}, Clock clock = {}, LogSink debug = {});
    // Lets the queued file work finish.
    ~IntegrationJsonCache() override;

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

    // Blocks until the queued file work has finished.
    void waitForFileWork();

private:
    struct Pending {
        quint64 sequence = 0;
        QByteArray text;
    };

    QString preparedRoot();
    void sweep(const QString& cacheDirectory, const QDateTime& now);
    void writeFile(const QString& path, const QString& nameSpace, const QByteArray& text, quint64 sequence);

    RootFunction root_;
    Clock clock_;
    LogSink debug_;
    qint64 writeCounter_ = 0;
    std::optional<QString> preparedRoot_;
    // Entries queued and not yet on disk, by file; the cache's thread takes
    // an entry out once its own write of it has landed.
    std::mutex pendingMutex_;
    QHash<QString, Pending> pending_;
    // Namespace directories whose removal is queued, with its sequence.
    QHash<QString, quint64> pendingClears_;
    quint64 nextSequence_ = 0;
    // One thread, so the file work runs in the order it was queued. Last, so
    // it is stopped before the members its jobs use.
    QThreadPool fileWork_;
};

} // namespace tarlo
