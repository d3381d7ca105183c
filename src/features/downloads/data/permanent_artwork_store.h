#pragma once

#include "common/completer.h"
#include "common/network_usage_category.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarlo {

class SubsonicApiClient;

namespace ArtworkEnsureResults {
Q_NAMESPACE
enum class ArtworkEnsureResult { stored, alreadyPresent, serverMissing, failed };
Q_ENUM_NS(ArtworkEnsureResult)
} // namespace ArtworkEnsureResults
using ArtworkEnsureResults::ArtworkEnsureResult;

// Trimmed; every character but ASCII letters, digits, "_" and "-" is "_".
QString sanitizeArtworkId(const QString& coverArtId);
// ".jpg", ".png", ".gif", ".webp" or ".bmp" by the first bytes; none else.
std::optional<QString> artworkExtensionForBytes(const QByteArray& bytes);

struct PermanentArtworkStoreOptions {
    std::function<QString()> supportDirectory;
    // (bytes, category, operation)
    std::function<void(qint64, NetworkUsageCategory, QString)> reportNetworkUsage;
    // SHA-256 of a server's placeholder image, in hexadecimal, known ahead.
    std::optional<QByteArray> placeholderDigestHex;
    // Learn each server's own placeholder: before the first image from a
    // server is stored, the cover of an id no server has is asked once; an
    // image in answer is that server's stand-in for a missing cover.
    bool learnServerPlaceholder = false;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{30000};
};

// Cover art of downloaded songs, one file per cover key under
// "permanent/artwork" of the application support directory, with an index
// loaded once (links are not followed) and one fetch or write per key.
class PermanentArtworkStore : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxImageBytes = 20971520;
    static constexpr int kFetchSize = 768;
    // The id asked for to learn a server's placeholder image.
    static constexpr char kPlaceholderProbeId[] = "tarlo-placeholder-probe-0000";

    explicit PermanentArtworkStore(PermanentArtworkStoreOptions options, QObject* parent = nullptr);
    ~PermanentArtworkStore() override;

    QString directory() const;
    QCoro::Task<QHash<QString, QString>> loadIndex();
    QCoro::Task<std::optional<QString>> fileFor(QString coverArtId);
    std::optional<QString> cachedFileSync(const QString& coverArtId) const;
    QCoro::Task<ArtworkEnsureResult> ensureArtwork(QString coverArtId, const SubsonicApiClient* client);
    QCoro::Task<bool> ensureStored(QString coverArtId, const SubsonicApiClient* client);
    // Given image bytes (the Deezer fallback): waits for a run of the key,
    // then stores unless a file is there; true when stored or present.
    QCoro::Task<bool> storeImageBytes(QString coverArtId, QByteArray bytes);
    QCoro::Task<bool> hasArtwork(QString coverArtId);
    QCoro::Task<void> removeArtwork(QStringList coverArtIds);
    // Deletes every indexed image whose key is not among the ids.
    QCoro::Task<void> retainOnly(QSet<QString> coverArtIds);

    // Writes through a ".tarlo-part" file, on a pool thread; false (logged)
    // on any failure.
    QCoro::Task<bool> storeBytes(QString coverArtId, QByteArray bytes);

private:
    QCoro::Task<ArtworkEnsureResult> fetchAndStore(QString coverArtId, const SubsonicApiClient* client);
    // True when the body is the placeholder digest given ahead or the one
    // learnt from this server (asked once per server address).
    QCoro::Task<bool> isPlaceholder(QByteArray body, const SubsonicApiClient* client);
    // The digest of the server's placeholder, none when it answers a
    // missing cover with anything but an image; not remembered after a
    // failed probe.
    QCoro::Task<std::optional<QByteArray>> learntPlaceholder(const SubsonicApiClient* client);
    const QHash<QString, QString>& ensureIndexLoaded();
    // Deletes the indexed images whose key `drop` picks, except keys in flight.
    void dropKeys(const std::function<bool(const QString&)>& drop);
    std::optional<QString> fileForNow(const QString& coverArtId);
    QCoro::Task<ArtworkEnsureResult> storeUnlessPresent(QString coverArtId, QByteArray bytes);
    QCoro::Task<ArtworkEnsureResult> runExclusive(QString key, std::function<QCoro::Task<ArtworkEnsureResult>()> job);

    PermanentArtworkStoreOptions options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<QHash<QString, QString>> index_;
    QHash<QString, Completer<ArtworkEnsureResult>> inFlight_;
    QSet<QString> verifiedPresent_;
    // Server address -> the learnt placeholder digest (or none), and the
    // probes that run.
    QHash<QString, std::optional<QByteArray>> placeholders_;
    QHash<QString, Completer<std::optional<QByteArray>>> placeholderProbes_;
};

} // namespace tarlo
