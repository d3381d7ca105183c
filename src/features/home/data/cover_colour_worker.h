#pragma once

#include "common/completer.h"
#include "features/home/domain/cover_colour_field.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tarlo {

// The stored fields as the worker keeps them: read, merged, trimmed and
// written on the worker's own thread only.
class CoverColourWorkerCore : public QObject {
public:
    static constexpr qsizetype kEntryLimit = 5000;
    static constexpr std::chrono::milliseconds kFlushDelay{2000};

    explicit CoverColourWorkerCore(QObject* parent = nullptr);

    // Loads the file of this scope (a new scope forgets every entry, saved
    // or not) and gives the newest `limit` entries, oldest of them first.
    CoverColourEntries open(const QString& path, const QString& scope, int limit);
    std::optional<CoverColourField> lookup(const QString& key) const;
    // The key becomes the newest entry; a write follows 2 s after the first
    // unsaved change.
    void add(const QString& key, const CoverColourField& field);
    // Writes now when something changed and a file is known. A failed write
    // is dropped: the entries are written again after the next change.
    void flush();

    const CoverColourEntries& entries() const { return entries_; }
    int writes() const { return writes_; }

private:
    void trim();
    qsizetype indexOf(const QString& key) const;

    QString path_;
    QString scope_;
    bool hasPath_ = false;
    CoverColourEntries entries_;
    bool dirty_ = false;
    QTimer flushTimer_;
    int writes_ = 0;
};

// The UI side of "cover-colour-worker": a thread with its own event loop
// that owns a CoverColourWorkerCore. Requests go over as copied values
// ([id, command, payload]) by queued calls and replies come back matched by
// id. Started on the first request.
class BackgroundCoverColourWorker : public QObject {
    Q_OBJECT
public:
    explicit BackgroundCoverColourWorker(CoverColourTintFunction tint = {}, QObject* parent = nullptr);
    ~BackgroundCoverColourWorker() override;

    QCoro::Task<std::array<quint32, 9>> average(QByteArray pixels, int width, int height);
    // "tint": the colour and the style's tint arguments (style index, dark,
    // two adjustment values); twelve numbers back.
    QCoro::Task<QList<double>> tint(quint32 colour, QList<double> styleArguments);
    QCoro::Task<CoverColourEntries> open(QString path, QString scope, int limit);
    QCoro::Task<std::optional<CoverColourField>> lookup(QString key);
    // Sent without waiting; dropped after dispose.
    void add(QString key, CoverColourField field);
    QCoro::Task<void> flush();
    // Flushes, stops the thread and fails what still waits with "worker
    // disposed". Once only.
    QCoro::Task<void> dispose();

    // One raw message, as the wire carries it (tests send bad ones).
    QCoro::Task<QVariant> request(QVariantList message);
    qint64 nextId() const { return nextId_; }
    bool isStarted() const { return thread_ != nullptr; }
    // A reply of the worker, on this object's thread.
    void handleReply(QVariantList reply);

private:
    QCoro::Task<QVariant> send(QString command, QVariantList payload);
    void start();

    CoverColourTintFunction tint_;
    std::unique_ptr<QThread> thread_;
    QPointer<QObject> server_;
    qint64 nextId_ = 0;
    QHash<qint64, Completer<QVariant>> pending_;
    bool disposed_ = false;
};

} // namespace tarlo
