/*
 * Keeps the updater's state as one JSON object on disk and decides whether a new check is due.
 * Readers go through readState, which turns a file it cannot use into an empty object, and nothing
 * is cached between calls. Writers queue a change on one lane, where it is applied to a freshly
 * read object that then replaces the file. Writes that carry a source identity take effect only
 * while that identity is the stored one, so setSourceIdentity has to come first.
 */
#include "features/settings/data/update_check_store.h"

#include "common/application_support.h"
#include "common/file_system_exception.h"
#include "common/saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarlo {

namespace {

// A value of another type counts as absent, so a number under lastCheckAt reads as never checked.
// The state must be an object, which readState ensures.
std::optional<QString> textAt(const OrderedJson& state, const char* key)
{
    const auto it = state.find(key);
    if (it == state.end() || !it->is_string()) {
        return std::nullopt;
    }
    return qStringOf(*it);
}

} // namespace

UpdateCheckStore::UpdateCheckStore(Options options)
    : options_(std::move(options))
{
}

UpdateCheckStore::~UpdateCheckStore() = default;

QString UpdateCheckStore::stateFile() const
{
    if (options_.stateFile) {
        return *options_.stateFile;
    }
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("update_check_state.json"));
}

QDateTime UpdateCheckStore::now() const
{
    return options_.clock ? options_.clock() : QDateTime::currentDateTimeUtc();
}

QString UpdateCheckStore::checkTimeText(const QDateTime& time)
{
    // Local time without a zone; a local QDateTime writes no suffix.
    return time.toLocalTime().toString(Qt::ISODateWithMs);
}

OrderedJson UpdateCheckStore::readState() const
{
    QFile file(stateFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return OrderedJson::object();
    }
    // A state file is a few kilobytes; anything far larger is not ours.
    constexpr qint64 kMaxStateBytes = 4 * 1024 * 1024;
    // Reading one byte past the limit tells a file of exactly 4194304 bytes, which is parsed, from
    // a longer one, which is dropped without loading the rest.
    const QByteArray bytes = file.read(kMaxStateBytes + 1);
    if (bytes.size() > kMaxStateBytes) {
        return OrderedJson::object();
    }
    try {
        OrderedJson parsed = parseOrderedJsonUtf8(bytes.toStdString());
        return parsed.is_object() ? parsed : OrderedJson::object();
    } catch (...) {
        return OrderedJson::object();
    }
}

std::optional<QDateTime> UpdateCheckStore::readLastCheckAt() const
{
    const std::optional<QString> text = textAt(readState(), "lastCheckAt");
    if (!text) {
        return std::nullopt;
    }
    // Written as local time without a zone, read back as local time; texts
    // with a "Z" (written by older builds) read as UTC.
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<OrderedJson> UpdateCheckStore::readVerifiedManifest() const
{
    const OrderedJson state = readState();
    const auto it = state.find("verifiedManifest");
    if (it == state.end() || !it->is_object()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> UpdateCheckStore::readNotifiedVersion() const
{
    return textAt(readState(), "notifiedVersion");
}

std::optional<QString> UpdateCheckStore::readDismissedUpdate() const
{
    return textAt(readState(), "dismissedUpdate");
}

std::optional<QString> UpdateCheckStore::readSourceIdentity() const
{
    return textAt(readState(), "sourceIdentity");
}

bool UpdateCheckStore::isDue(bool forced) const
{
    if (forced) {
        return true;
    }
    const std::optional<QDateTime> last = readLastCheckAt();
    if (!last) {
        return true;
    }
    // A last check in the future counts from that time: not due until the
    // interval has passed after it.
    const qint64 elapsedMs = last->msecsTo(now());
    // With the default 3600 seconds the threshold is 3600000 ms: 1800000 elapsed is not due,
    // exactly 3600000 is. A last check ten minutes ahead gives -600000 and comes due in 70
    // minutes.
    return elapsedMs >= qint64(options_.checkInterval.count()) * 1000;
}

void UpdateCheckStore::writeState(const OrderedJson& state) const
{
    const QString path = stateFile();
    const QString directory = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(directory)) {
        throw FileSystemException(QStringLiteral("Could not create the update state directory"), directory);
    }
    saveFileReplacing(path, QByteArray::fromStdString(dumpOrderedJsonUtf8(state)));
}

QCoro::Task<void> UpdateCheckStore::mutate(Change change)
{
    // The lane runs writes one at a time in call order; a failed write ends
    // its turn like any other, so later writes still run.
    std::function<QCoro::Task<void>()> write = [this, change]() -> QCoro::Task<void> {
        // The read belongs inside the turn: done before queueing, two pending changes would start
        // from the same object and the later write would lose the earlier one. If change throws,
        // writeState is not reached and the file stays as it was.
        OrderedJson state = readState();
        change(state);
        writeState(state);
        co_return;
    };
    co_await writes_.run(write);
}

QCoro::Task<void> UpdateCheckStore::record(QString key, std::optional<OrderedJson> value,
                                           std::optional<QString> sourceIdentity)
{
    Change change = [key, value, sourceIdentity](OrderedJson& state) {
        // Compared when the write's turn comes, not when it was queued. If setSourceIdentity
        // switches sources while a check is running, the late result of the old source is dropped
        // here and the object is written back unchanged.
        if (sourceIdentity && textAt(state, "sourceIdentity") != sourceIdentity) {
            return;
        }
        const std::string name = key.toStdString();
        if (value) {
            state[name] = *value;
        } else {
            state.erase(name);
        }
    };
    co_await mutate(change);
}

QCoro::Task<void> UpdateCheckStore::recordCheckTime(QString sourceIdentity)
{
    co_await record(QStringLiteral("lastCheckAt"), jsonString(checkTimeText(now())), sourceIdentity);
}

QCoro::Task<void> UpdateCheckStore::clearVerifiedManifest(QString sourceIdentity)
{
    co_await record(QStringLiteral("verifiedManifest"), std::nullopt, sourceIdentity);
}

QCoro::Task<void> UpdateCheckStore::storeVerifiedManifest(OrderedJson envelope, QString sourceIdentity)
{
    OrderedJson kept = OrderedJson::object();
    // Other members of the envelope are not stored, and a missing key leaves no entry.
    for (const char* key : {"payload", "signature"}) {
        if (envelope.contains(key)) {
            kept[key] = envelope[key];
        }
    }
    co_await record(QStringLiteral("verifiedManifest"), kept, sourceIdentity);
}

QCoro::Task<void> UpdateCheckStore::recordNotifiedVersion(QString key)
{
    // Passes no source identity, so it is stored whatever the source; setSourceIdentity keeps this
    // key and dismissedUpdate as well.
    co_await record(QStringLiteral("notifiedVersion"), jsonString(key));
}

QCoro::Task<void> UpdateCheckStore::setDismissedUpdate(QString key)
{
    co_await record(QStringLiteral("dismissedUpdate"), jsonString(key));
}

QCoro::Task<bool> UpdateCheckStore::setSourceIdentity(QString identity)
{
    // Shared because std::function copies the closure; the flag set inside the queued copy has to
    // be visible here after the await.
    auto changed = std::make_shared<bool>(false);
    Change change = [identity, changed](OrderedJson& state) {
        // A file without an identity counts as the default source, so setting stable/quillmarsh
        // the first time reports false and keeps lastCheckAt. The identity is still stored,
        // without which record would ignore later writes that carry one.
        const QString stored = textAt(state, "sourceIdentity").value_or(kDefaultUpdateSourceIdentity);
        if (stored != identity) {
            *changed = true;
            state.erase("lastCheckAt");
            state.erase("verifiedManifest");
        }
        state["sourceIdentity"] = jsonString(identity);
    };
    co_await mutate(change);
    co_return *changed;
}

} // namespace tarlo
