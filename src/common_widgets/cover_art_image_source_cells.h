#pragma once

#include "providers/async_value.h"
#include "common/cell_family.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarlo {

class CoverArtImageHub;

// A cover as the image-source cells know it.
struct CoverArtSourceKey {
    QString coverArtId;
    int size = 0;
    qint64 revision = 0;
    bool operator==(const CoverArtSourceKey&) const = default;
    friend size_t qHash(const CoverArtSourceKey& key, size_t seed = 0)
    {
        return qHashMulti(seed, key.coverArtId, key.size, key.revision);
    }
};

// The image source of one cover now: the permanent file when there is one
// and the revision is 0 or nobody is signed in, else the server's image
// through the cover-art cache, else none. "image://tarlo-cover/<n>", so
// neither a path nor an address reaches QML.
QCoro::Task<std::optional<QString>> lookUpCoverArtImageSource(QPointer<CoverArtImageHub> hub, QString coverArtId,
                                                              int size, qint64 revision);

// coverArtImageSourceProvider: one cell per (cover id, size, revision),
// alive while someone holds it and computed again when the session
// changes. For views that draw a cover themselves.
class CoverArtImageSourceCells : public QObject {
    Q_OBJECT
public:
    using Cell = AsyncCell<std::optional<QString>>;

    explicit CoverArtImageSourceCells(CoverArtImageHub* hub, QObject* parent = nullptr);
    ~CoverArtImageSourceCells() override;

    std::shared_ptr<Cell> source(const CoverArtSourceKey& key);
    bool isLive(const CoverArtSourceKey& key) const { return family_.isLive(key); }
    int liveCount() const { return family_.liveCount(); }
    // The permanent artwork store or the cache changed: every live cell computes again.
    void invalidate();

private:
    QPointer<CoverArtImageHub> hub_;
    QHash<CoverArtSourceKey, std::weak_ptr<Cell>> live_;
    CellFamily<CoverArtSourceKey, Cell> family_;
};

// The QML face of one cell: `source` follows the cover's image source.
class CoverArtImageSourceWatcher : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(CoverArtImageSource)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString coverArtId READ coverArtId WRITE setCoverArtId NOTIFY inputsChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY inputsChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY inputsChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY sourceChanged)

public:
    explicit CoverArtImageSourceWatcher(QObject* parent = nullptr);
    ~CoverArtImageSourceWatcher() override;

    void classBegin() override {}
    void componentComplete() override;

    QString coverArtId() const { return key_.coverArtId; }
    void setCoverArtId(const QString& id);
    int size() const { return key_.size; }
    void setSize(int size);
    int revision() const { return int(key_.revision); }
    void setRevision(int revision);
    QUrl source() const { return source_; }
    bool loading() const { return loading_; }

signals:
    void inputsChanged();
    void sourceChanged();

private:
    void follow();
    void read();

    bool complete_ = false;
    CoverArtSourceKey key_;
    std::shared_ptr<CoverArtImageSourceCells::Cell> cell_;
    QMetaObject::Connection changed_;
    QUrl source_;
    bool loading_ = false;
};

} // namespace tarlo
