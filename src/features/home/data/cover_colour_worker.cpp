/*
 * Runs averaging, tints and the colour store on one worker thread, reached through messages of id,
 * command and payload. BackgroundCoverColourWorker starts the thread with the first message and
 * parks a completer under the id; CoverColourWorkerServer checks and runs the message there and
 * posts back a reply, which handleReply() matches by id. CoverColourWorkerCore keeps the entries
 * in memory, oldest first, and writes them after a delay. Messages are handled in the order they
 * were posted, so a lookup sees an add sent before it. dispose() flushes, stops the thread and
 * fails what is still waiting.
 */
#include "features/home/data/cover_colour_worker.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/home/data/cover_colour_store.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarlo {

namespace {

constexpr char kDisposed[] = "worker disposed";
constexpr char kPatternError[] = "Pattern matching error";

class CoverColourWorkerError : public std::runtime_error, public NamedError {
public:
    explicit CoverColourWorkerError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    const char* typeName() const override { return "StateError"; }
};

// Lists built outside coroutine bodies: g++ 12 cannot build initializer
// lists inside them.
QVariantList listOf(QVariant a)
{
    QVariantList list;
    list.append(std::move(a));
    return list;
}

QVariantList listOf(QVariant a, QVariant b, QVariant c)
{
    QVariantList list;
    list.append(std::move(a));
    list.append(std::move(b));
    list.append(std::move(c));
    return list;
}

// Tests the stored type itself, because QVariant conversion is lenient: the string "5" would pass
// toLongLong(), but is refused here.
bool isInteger(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The list form in which a field crosses between the threads; fieldOf() turns it back.
QVariantList valuesOf(const CoverColourField& field)
{
    QVariantList values;
    for (const qint64 value : field.toValues()) {
        values.append(value);
    }
    return values;
}

bool isNumber(const QVariant& value)
{
    return isInteger(value) || value.metaType().id() == QMetaType::Double;
}

// An adjustment value of "tint", limited to -5..5.
int adjustmentOf(const QVariant& value)
{
    // Infinity and NaN are refused, not limited. The rest is clamped before rounding, so that huge
    // values fit an int: 7.2 gives 5 and -2.5 gives -3, as lround rounds halves away from zero.
    const double number = value.toDouble();
    if (!std::isfinite(number)) {
        throw std::invalid_argument("tint adjustment is not a number");
    }
    return int(std::lround(std::clamp(number, -5.0, 5.0)));
}

// One entry that is not an integer rejects the whole list, so no partly read field gets through.
std::optional<CoverColourField> fieldOf(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    QList<qint64> numbers;
    for (const QVariant& entry : value.toList()) {
        if (!isInteger(entry)) {
            return std::nullopt;
        }
        numbers.append(entry.toLongLong());
    }
    return CoverColourField::fromValues(numbers);
}

// Lives on the worker thread with the core; every message is checked before
// anything of it is used.
class CoverColourWorkerServer : public QObject {
public:
    CoverColourWorkerServer(QObject* replyTo, CoverColourTintFunction tint)
        : replyTo_(replyTo)
        , tint_(std::move(tint))
    {
        // A child, so it moves to the worker thread with the server.
        core_.setParent(this);
    }

    void serve(const QVariantList& message)
    {
        // Without an id no reply could be matched to a waiting caller, so the message is only
        // logged. With an id, even a malformed message gets an error reply, or its caller would
        // wait on.
        if (message.size() != 3 || !isInteger(message.at(0))) {
            AppLogger::debug(QStringLiteral("Cover colour worker: a message without an id was dropped."));
            return;
        }
        const qint64 id = message.at(0).toLongLong();
        if (message.at(1).metaType().id() != QMetaType::QString
            || message.at(2).metaType().id() != QMetaType::QVariantList) {
            reply(id, QVariant(), QString::fromLatin1(kPatternError));
            return;
        }
        try {
            reply(id, run(message.at(1).toString(), message.at(2).toList()), QString());
        } catch (const std::exception& error) {
            // Errors thrown by run() travel back as text and are raised again in the caller by
            // handleReply().
            reply(id, QVariant(), QString::fromUtf8(error.what()));
        }
    }

private:
    // Checks the payload's size and types before reading it, and throws on a mismatch; serve()
    // turns that into an error reply. Commands that have nothing to return give a null QVariant.
    QVariant run(const QString& command, const QVariantList& payload)
    {
        if (command == QLatin1String("average")) {
            if (payload.size() != 3 || payload.at(0).metaType().id() != QMetaType::QByteArray
                || !isInteger(payload.at(1)) || !isInteger(payload.at(2))) {
                throw std::invalid_argument("average needs pixels, width and height");
            }
            const qint64 width = payload.at(1).toLongLong();
            const qint64 height = payload.at(2).toLongLong();
            if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) {
                throw std::invalid_argument("image size out of range");
            }
            const QByteArray pixels = payload.at(0).toByteArray();
            const auto colours = averageCoverColours(pixels, int(width), int(height));
            if (!colours) {
                throw std::invalid_argument("pixels do not fill the image size");
            }
            QVariantList values;
            for (const quint32 colour : *colours) {
                values.append(qint64(colour));
            }
            return values;
        }
        if (command == QLatin1String("tint")) {
            if (payload.size() != 5 || !isInteger(payload.at(0)) || !isInteger(payload.at(1))
                || !(isInteger(payload.at(2)) || payload.at(2).metaType().id() == QMetaType::Bool)
                || !isNumber(payload.at(3)) || !isNumber(payload.at(4))) {
                throw std::invalid_argument("tint needs a colour, a style index, a dark flag and two adjustments");
            }
            const qint64 colour = payload.at(0).toLongLong();
            const qint64 style = payload.at(1).toLongLong();
            // The colour travels as a 64-bit number so that this check can come before the cast,
            // which would turn -1 into 0xFFFFFFFF.
            if (colour < 0 || colour > qint64(0xFFFFFFFF)) {
                throw std::invalid_argument("tint colour out of range");
            }
            if (style < 0 || style > 3) {
                throw std::invalid_argument("tint style index out of range");
            }
            // The tint function is optional; without one this command fails with a clear message
            // while the others still work.
            if (!tint_) {
                throw std::runtime_error("caption tints are not available");
            }
            const std::array<double, 12> numbers = tint_(quint32(colour), int(style), payload.at(2).toBool(),
                                                         adjustmentOf(payload.at(3)), adjustmentOf(payload.at(4)));
            QVariantList values;
            for (const double number : numbers) {
                values.append(number);
            }
            return values;
        }
        if (command == QLatin1String("open")) {
            if (payload.size() != 3 || payload.at(0).metaType().id() != QMetaType::QString
                || payload.at(1).metaType().id() != QMetaType::QString || !isInteger(payload.at(2))) {
                throw std::invalid_argument("open needs path, scope and limit");
            }
            // A negative limit becomes 0: the file is still opened, but no entries are sent back.
            const qint64 limit = std::clamp<qint64>(payload.at(2).toLongLong(), 0, CoverColourWorkerCore::kEntryLimit);
            QVariantList entries;
            for (const auto& [key, field] : core_.open(payload.at(0).toString(), payload.at(1).toString(), int(limit))) {
                // The outer QVariant is needed: appending a bare QVariantList would add its
                // elements one by one in place of one nested pair.
                entries.append(QVariant(QVariantList{key, valuesOf(field)}));
            }
            return entries;
        }
        if (command == QLatin1String("lookup")) {
            if (payload.size() != 1 || payload.at(0).metaType().id() != QMetaType::QString) {
                throw std::invalid_argument("lookup needs a key");
            }
            const std::optional<CoverColourField> field = core_.lookup(payload.at(0).toString());
            // An unknown key is answered with a null QVariant, not an error; the caller's lookup()
            // turns it into no field.
            return field ? QVariant(valuesOf(*field)) : QVariant();
        }
        if (command == QLatin1String("add")) {
            const std::optional<CoverColourField> field = payload.size() == 2 ? fieldOf(payload.at(1)) : std::nullopt;
            if (!field || payload.at(0).metaType().id() != QMetaType::QString) {
                throw std::invalid_argument("add needs a key and ten values");
            }
            core_.add(payload.at(0).toString(), *field);
            return QVariant();
        }
        if (command == QLatin1String("flush")) {
            // The core logs a failed write itself, so this reply does not tell the caller about
            // it.
            core_.flush();
            return QVariant();
        }
        return QVariant();
    }

    // Runs on the worker thread and hands the message to the thread of the target by a queued
    // call. An empty error text becomes a null third part, which handleReply() takes as success.
    void reply(qint64 id, QVariant result, QString error)
    {
        auto* target = static_cast<BackgroundCoverColourWorker*>(replyTo_);
        QVariantList message{id, std::move(result), error.isEmpty() ? QVariant() : QVariant(error)};
        QMetaObject::invokeMethod(target, [target, message] { target->handleReply(message); }, Qt::QueuedConnection);
    }

    QObject* replyTo_;
    CoverColourTintFunction tint_;
    CoverColourWorkerCore core_;
};

} // namespace

// The timer is made a child so that it moves to the worker thread along with the core; a QTimer
// has to be started and stopped on the thread it lives in.
CoverColourWorkerCore::CoverColourWorkerCore(QObject* parent)
    : QObject(parent)
{
    flushTimer_.setParent(this);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushDelay);
    QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { flush(); });
}

// A linear search, since the entries stay in a list whose order matters: trim() drops from the
// front and open() returns the end. Gives -1 for an unknown key.
qsizetype CoverColourWorkerCore::indexOf(const QString& key) const
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_.at(i).first == key) {
            return i;
        }
    }
    return -1;
}

CoverColourEntries CoverColourWorkerCore::open(const QString& path, const QString& scope, int limit)
{
    // Entries of the former scope must not end up in the file of the new one, so they are dropped
    // together with any unsaved change. On the first open there is no former scope, and fields
    // added earlier stay.
    if (hasPath_ && scope != scope_) {
        entries_.clear();
        dirty_ = false;
        flushTimer_.stop();
    }
    path_ = path;
    scope_ = scope;
    hasPath_ = true;
    if (QFileInfo::exists(path)) {
        // Entries added before the file was read keep their newer values.
        const CoverColourEntries kept = entries_;
        entries_ = readCoverColourFile(path, scope);
        for (const auto& [key, field] : kept) {
            // A field added early replaces the one from the file at its place, and unknown keys go
            // to the end: file A1, B1 with kept B2, C2 gives A1, B2, C2.
            const qsizetype at = indexOf(key);
            if (at >= 0) {
                entries_[at].second = field;
            } else {
                entries_.append({key, field});
            }
        }
        trim();
    }
    // Returns the newest entries, still oldest first: with ten entries and a limit of 3, mid(7)
    // gives the last three. All entries stay in memory for lookup().
    const qsizetype count = std::min<qsizetype>(std::max(limit, 0), entries_.size());
    return entries_.mid(entries_.size() - count);
}

std::optional<CoverColourField> CoverColourWorkerCore::lookup(const QString& key) const
{
    const qsizetype at = indexOf(key);
    return at >= 0 ? std::optional(entries_.at(at).second) : std::nullopt;
}

// Adding a known key again moves it to the end, so it counts as newest and is trimmed last. The
// list may grow past kEntryLimit until the next flush() or open() trims it.
void CoverColourWorkerCore::add(const QString& key, const CoverColourField& field)
{
    const qsizetype at = indexOf(key);
    if (at >= 0) {
        entries_.removeAt(at);
    }
    entries_.append({key, field});
    dirty_ = true;
    // A running timer is not restarted, so a steady stream of adds cannot keep pushing the write
    // back.
    if (!flushTimer_.isActive()) {
        flushTimer_.start();
    }
}

void CoverColourWorkerCore::trim()
{
    if (entries_.size() > kEntryLimit) {
        entries_.remove(0, entries_.size() - kEntryLimit);
    }
}

void CoverColourWorkerCore::flush()
{
    flushTimer_.stop();
    // Before the first open() there is no file to write to; dirty_ stays set, so the entries are
    // written by a flush after it.
    if (!hasPath_ || !dirty_) {
        return;
    }
    dirty_ = false;
    trim();
    try {
        writeCoverColourFile(path_, entries_, scope_);
        ++writes_;
    } catch (const std::exception& error) {
        // Marked as unsaved again, so the next flush(), called directly or through the timer of a
        // later add(), repeats the write.
        dirty_ = true;
        AppLogger::debug(QStringLiteral("Cover colour store not written: %1").arg(QString::fromUtf8(error.what())));
    }
}

BackgroundCoverColourWorker::BackgroundCoverColourWorker(CoverColourTintFunction tint, QObject* parent)
    : QObject(parent)
    , tint_(std::move(tint))
{
}

BackgroundCoverColourWorker::~BackgroundCoverColourWorker()
{
    if (thread_) {
        thread_->quit();
        // The server holds a plain pointer to this object for its replies, so the thread has to
        // end before the object goes. No flush is sent here; that is the part of dispose().
        thread_->wait();
    }
}

void BackgroundCoverColourWorker::start()
{
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("cover-colour-worker"));
    // Created without a parent, because moveToThread() refuses an object that has one. It is
    // deleted through the thread's finished signal instead.
    auto* server = new CoverColourWorkerServer(this, tint_);
    server->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, server, &QObject::deleteLater);
    server_ = server;
    thread_->start();
}

// Once disposed, the error reaches the caller when it awaits the task. The thread is started here
// on first use, so a worker that is never asked costs none.
QCoro::Task<QVariant> BackgroundCoverColourWorker::request(QVariantList message)
{
    if (disposed_) {
        throw CoverColourWorkerError(QString::fromLatin1(kDisposed));
    }
    if (!thread_) {
        start();
    }
    Completer<QVariant> done;
    const bool answerable = message.size() == 3 && isInteger(message.front());
    if (answerable) {
        // Parked before the message is posted, so the entry is there when the reply arrives.
        pending_.insert(message.front().toLongLong(), done);
    }
    auto* server = static_cast<CoverColourWorkerServer*>(server_.data());
    QMetaObject::invokeMethod(server, [server, message] { server->serve(message); }, Qt::QueuedConnection);
    if (!answerable) {
        // Nothing can be matched to it: the worker drops it.
        co_return QVariant();
    }
    co_return co_await done.wait();
}

QCoro::Task<QVariant> BackgroundCoverColourWorker::send(QString command, QVariantList payload)
{
    const qint64 id = nextId_++;
    co_return co_await request(listOf(id, command, payload));
}

// Runs through the queued call on this object's thread. pending_ has no lock, so request() has to
// be called on that thread too. Replies to add() find no entry and are dropped.
void BackgroundCoverColourWorker::handleReply(QVariantList reply)
{
    if (reply.size() != 3 || !isInteger(reply.at(0))) {
        return;
    }
    const auto found = pending_.find(reply.at(0).toLongLong());
    if (found == pending_.end()) {
        return;
    }
    // Copied and erased before completing, because the resumed caller may send another request,
    // which changes pending_ and would make the iterator invalid.
    const Completer<QVariant> done = found.value();
    pending_.erase(found);
    if (reply.at(2).isNull()) {
        done.complete(reply.at(1));
    } else {
        done.completeError(std::make_exception_ptr(CoverColourWorkerError(reply.at(2).toString())));
    }
}

QCoro::Task<std::array<quint32, 9>> BackgroundCoverColourWorker::average(QByteArray pixels, int width, int height)
{
    const QVariant result = co_await send(QStringLiteral("average"), listOf(pixels, width, height));
    // Starts as zeros, so cells missing from a short reply stay 0, which decodeCoverColourField()
    // treats as having no opaque pixel.
    std::array<quint32, 9> colours{};
    const QVariantList values = result.toList();
    for (qsizetype i = 0; i < values.size() && i < 9; ++i) {
        colours[std::size_t(i)] = quint32(values.at(i).toLongLong());
    }
    co_return colours;
}

// The four arguments are the style index, the dark flag, where any value but 0 means dark, and the
// two adjustments; with the colour in front they form the five-part payload the server checks.
QCoro::Task<QList<double>> BackgroundCoverColourWorker::tint(quint32 colour, QList<double> styleArguments)
{
    if (styleArguments.size() != 4) {
        throw std::invalid_argument("tint needs a style index, a dark flag and two adjustments");
    }
    QVariantList payload;
    payload.append(qint64(colour));
    // The cast matters for the type check: a plain long has a metatype of its own that isInteger()
    // does not accept.
    payload.append(qint64(std::lround(styleArguments.at(0))));
    payload.append(styleArguments.at(1) != 0.0);
    payload.append(styleArguments.at(2));
    payload.append(styleArguments.at(3));
    const QVariant result = co_await send(QStringLiteral("tint"), std::move(payload));
    QList<double> numbers;
    for (const QVariant& value : result.toList()) {
        numbers.append(value.toDouble());
    }
    co_return numbers;
}

QCoro::Task<CoverColourEntries> BackgroundCoverColourWorker::open(QString path, QString scope, int limit)
{
    const QVariant result = co_await send(QStringLiteral("open"), listOf(path, scope, limit));
    CoverColourEntries entries;
    for (const QVariant& entry : result.toList()) {
        const QVariantList pair = entry.toList();
        if (pair.size() == 2) {
            // An entry that does not form a field is skipped on its own; the others are still
            // returned.
            if (const auto field = fieldOf(pair.at(1))) {
                entries.append({pair.at(0).toString(), *field});
            }
        }
    }
    co_return entries;
}

QCoro::Task<std::optional<CoverColourField>> BackgroundCoverColourWorker::lookup(QString key)
{
    const QVariant result = co_await send(QStringLiteral("lookup"), listOf(key));
    co_return result.isNull() ? std::nullopt : fieldOf(result);
}

// Sent without a completer, so a refusal by the server goes unnoticed. After disposal the field is
// silently dropped, where request() would throw.
void BackgroundCoverColourWorker::add(QString key, CoverColourField field)
{
    if (disposed_) {
        return;
    }
    if (!thread_) {
        start();
    }
    const QVariantList message{nextId_++, QStringLiteral("add"), QVariantList{key, valuesOf(field)}};
    auto* server = static_cast<CoverColourWorkerServer*>(server_.data());
    QMetaObject::invokeMethod(server, [server, message] { server->serve(message); }, Qt::QueuedConnection);
}

QCoro::Task<void> BackgroundCoverColourWorker::flush()
{
    // Without a thread nothing was ever sent, so there is nothing to write and no reason to start
    // one.
    if (!thread_ || disposed_) {
        co_return;
    }
    co_await send(QStringLiteral("flush"), QVariantList());
}

QCoro::Task<void> BackgroundCoverColourWorker::dispose()
{
    if (disposed_) {
        co_return;
    }
    try {
        // Has to come before disposed_ is set, as flush() does nothing afterwards. Its reply also
        // means that adds posted earlier have been handled.
        co_await flush();
    } catch (...) {
    }
    disposed_ = true;
    if (thread_) {
        thread_->quit();
        // The thread must have finished before reset(), since destroying a running QThread aborts
        // the program.
        thread_->wait();
        thread_.reset();
    }
    // Replies still queued from the worker find no entry after this, so each waiting caller gets
    // one outcome: the disposed error.
    const auto pending = std::exchange(pending_, {});
    for (const Completer<QVariant>& done : pending) {
        done.completeError(std::make_exception_ptr(CoverColourWorkerError(QString::fromLatin1(kDisposed))));
    }
}

} // namespace tarlo
