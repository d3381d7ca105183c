#pragma once

#include "common/ordered_json.h"
#include "common/serial_lane.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

inline const QString kDefaultUpdateSourceIdentity = QStringLiteral("stable/quillmarsh");

struct UpdateCheckStoreOptions {
    // The application support directory's file when none.
    std::optional<QString> stateFile;
    // The current time; the system clock when none.
    std::function<QDateTime()> clock;
    std::chrono::seconds checkInterval{3600};
};

// The little the self-updater remembers across runs, in one JSON object
// ("update_check_state.json"): the source identity the facts belong to, the
// last fetch, the last verified envelope, the announced and the dismissed
// update. Every write is a read-modify-write of the whole object, queued
// behind the previous one, and replaces the file in one step (a killed
// process leaves the old or the new file, never half of one).
class UpdateCheckStore {
public:
    using Change = std::function<void(OrderedJson& state)>;

    using Options = UpdateCheckStoreOptions;

    explicit UpdateCheckStore(Options options = {});
    ~UpdateCheckStore();
    UpdateCheckStore(const UpdateCheckStore&) = delete;
    UpdateCheckStore& operator=(const UpdateCheckStore&) = delete;

    QString stateFile() const;
    std::chrono::seconds checkInterval() const { return options_.checkInterval; }

    // Each reader reads the file afresh. A missing, unreadable or non-object
    // file reads as an empty object.
    OrderedJson readState() const;
    std::optional<QDateTime> readLastCheckAt() const;
    std::optional<OrderedJson> readVerifiedManifest() const;
    std::optional<QString> readNotifiedVersion() const;
    std::optional<QString> readDismissedUpdate() const;
    std::optional<QString> readSourceIdentity() const;

    // Forced, never checked, or at least the interval since the last check
    // (a last check in the future is due the interval after it).
    bool isDue(bool forced) const;

    // Queues a read-modify-write; fails with this write's error only.
    QCoro::Task<void> mutate(Change change);
    // With a source identity, changes nothing unless the stored one equals
    // it (none stored is not equal). A value of none removes the key.
    QCoro::Task<void> record(QString key, std::optional<OrderedJson> value,
                             std::optional<QString> sourceIdentity = std::nullopt);
    QCoro::Task<void> recordCheckTime(QString sourceIdentity);
    QCoro::Task<void> clearVerifiedManifest(QString sourceIdentity);
    QCoro::Task<void> storeVerifiedManifest(OrderedJson envelope, QString sourceIdentity);
    QCoro::Task<void> recordNotifiedVersion(QString key);
    QCoro::Task<void> setDismissedUpdate(QString key);
    // Drops "lastCheckAt" and "verifiedManifest" when the identity differs
    // from the stored one ("stable/quillmarsh" when none), stores it, and
    // gives whether it differed.
    QCoro::Task<bool> setSourceIdentity(QString identity);

    // "lastCheckAt" as written: local time in ISO-8601 without a zone.
    static QString checkTimeText(const QDateTime& time);

private:
    QDateTime now() const;
    void writeState(const OrderedJson& state) const;

    Options options_;
    SerialLane writes_;
};

} // namespace tarlo
