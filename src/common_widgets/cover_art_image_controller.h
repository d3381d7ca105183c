#pragma once

#include "common_widgets/cover_art_image_provider.h"
#include "features/cover_art/data/cover_art_load_coordinator.h"
#include "features/cover_art/domain/cover_art_image_rules.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <optional>

namespace tarlo {

class CoverArtCache;

// The decisions of one cover view (CoverArtImage.qml): where its pixels
// come from, how much it wants its cover now, its corners, and its one
// retry and one recovery. QML lays out what it says.
class CoverArtImageController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY inputsChanged)
    Q_PROPERTY(QString coverArtId READ coverArtId WRITE setCoverArtId NOTIFY inputsChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY inputsChanged)
    Q_PROPERTY(int fetchSize READ fetchSize WRITE setFetchSize NOTIFY inputsChanged)
    // The view's logical size; negative for none, infinite for "as large as the layout allows".
    Q_PROPERTY(double logicalWidth READ logicalWidth WRITE setLogicalWidth NOTIFY inputsChanged)
    Q_PROPERTY(double logicalHeight READ logicalHeight WRITE setLogicalHeight NOTIFY inputsChanged)
    // The largest size the layout allows; negative or infinite for none.
    Q_PROPERTY(double maxWidth READ maxWidth WRITE setMaxWidth NOTIFY inputsChanged)
    Q_PROPERTY(double maxHeight READ maxHeight WRITE setMaxHeight NOTIFY inputsChanged)
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY inputsChanged)
    // 0 cover, 1 contain, 2 fill.
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY inputsChanged)
    // Negative for none.
    Q_PROPERTY(double borderRadius READ borderRadius WRITE setBorderRadius NOTIFY inputsChanged)
    // The corners the radius rounds (CoverImageCorner bits; all by default).
    Q_PROPERTY(int roundedCorners READ roundedCorners WRITE setRoundedCorners NOTIFY inputsChanged)
    Q_PROPERTY(tarlo::CoverArtImageController::ShapeRole shapeRole READ shapeRole WRITE setShapeRole NOTIFY inputsChanged)
    // The radius of the role's rounded shape (neither "square" nor
    // "circle"); negative: by the side, as covers are.
    Q_PROPERTY(double roundedRadius READ roundedRadius WRITE setRoundedRadius NOTIFY inputsChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY inputsChanged)
    // CoverArtLoadPriority: 0 background, 1 visible, 2 critical.
    Q_PROPERTY(int loadPriority READ loadPriority WRITE setLoadPriority NOTIFY inputsChanged)
    Q_PROPERTY(bool decodeAtFetchSize READ decodeAtFetchSize WRITE setDecodeAtFetchSize NOTIFY inputsChanged)
    Q_PROPERTY(bool showPlaceholderWhileLoading MEMBER showPlaceholderWhileLoading_ NOTIFY inputsChanged)
    Q_PROPERTY(bool showPlaceholderOnError MEMBER showPlaceholderOnError_ NOTIFY inputsChanged)
    // Keep the last shown image until the next one has been decoded.
    Q_PROPERTY(bool gaplessPlayback MEMBER gaplessPlayback_ NOTIFY inputsChanged)

    // What the view shows.
    Q_PROPERTY(QUrl source READ source NOTIFY displayChanged)
    Q_PROPERTY(bool networkImage READ networkImage NOTIFY displayChanged)
    Q_PROPERTY(bool showPlaceholder READ showPlaceholder NOTIFY displayChanged)
    Q_PROPERTY(bool showImage READ showImage NOTIFY displayChanged)
    // The image shown last, kept loaded under the new one for gapless
    // playback, and whether it shows because the new one is not ready.
    Q_PROPERTY(QUrl heldSource READ heldSource NOTIFY displayChanged)
    Q_PROPERTY(bool showHeld READ showHeld NOTIFY displayChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius NOTIFY displayChanged)
    Q_PROPERTY(bool circle READ circle NOTIFY displayChanged)
    // Of the view's size alone: they change with its inputs, whatever shows.
    Q_PROPERTY(double placeholderIconSize READ placeholderIconSize NOTIFY inputsChanged)
    Q_PROPERTY(double placeholderSide READ placeholderSide NOTIFY inputsChanged)
    // Where it stands; read by tests and diagnostics.
    Q_PROPERTY(bool nearViewport READ nearViewport NOTIFY displayChanged)
    Q_PROPERTY(bool inViewport READ inViewport NOTIFY displayChanged)
    Q_PROPERTY(bool visibleOnScreen READ visibleOnScreen NOTIFY displayChanged)
    Q_PROPERTY(QString interestKey READ interestKey NOTIFY displayChanged)
    // The held interest's priority, -1 for none.
    Q_PROPERTY(int interestPriority READ interestPriority NOTIFY displayChanged)
    Q_PROPERTY(QString imageCacheKey READ imageCacheKey NOTIFY displayChanged)
    Q_PROPERTY(bool retryPending READ retryPending NOTIFY displayChanged)

public:
    // Whose artwork shape setting the image takes, if any; QML names one as
    // CoverArtImageController.ShapeRole.<member>.
    enum class ShapeRole { none, cover, artist, nowPlaying };
    Q_ENUM(ShapeRole)

    static constexpr std::chrono::milliseconds kRetryDelay{2000};

    explicit CoverArtImageController(QObject* parent = nullptr);
    ~CoverArtImageController() override;

    void classBegin() override {}
    void componentComplete() override;

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    QString coverArtId() const { return coverArtId_; }
    void setCoverArtId(const QString& id);
    int size() const { return size_; }
    void setSize(int size);
    int fetchSize() const { return fetchSize_; }
    void setFetchSize(int size);
    double logicalWidth() const { return width_; }
    void setLogicalWidth(double width);
    double logicalHeight() const { return height_; }
    void setLogicalHeight(double height);
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double width);
    double maxHeight() const { return maxHeight_; }
    void setMaxHeight(double height);
    double devicePixelRatio() const { return devicePixelRatio_; }
    void setDevicePixelRatio(double ratio);
    int fit() const { return int(fit_); }
    void setFit(int fit);
    double borderRadius() const { return borderRadius_; }
    void setBorderRadius(double radius);
    int roundedCorners() const { return roundedCorners_; }
    void setRoundedCorners(int corners);
    ShapeRole shapeRole() const { return shapeRole_; }
    void setShapeRole(ShapeRole role);
    double roundedRadius() const { return roundedRadius_; }
    void setRoundedRadius(double radius);
    int revision() const { return int(revision_); }
    void setRevision(int revision);
    int loadPriority() const { return int(priority_); }
    void setLoadPriority(int priority);
    bool decodeAtFetchSize() const { return decodeAtFetchSize_; }
    void setDecodeAtFetchSize(bool on);

    QUrl source() const { return source_; }
    bool networkImage() const { return mode_ == Mode::network; }
    bool showPlaceholder() const;
    bool showImage() const { return !source_.isEmpty(); }
    QUrl heldSource() const { return gaplessPlayback_ ? lastShown_ : QUrl(); }
    bool showHeld() const;
    double cornerRadius() const { return cornerRadius_; }
    bool circle() const { return shape_ && *shape_ == QLatin1String("circle"); }
    double placeholderIconSize() const;
    double placeholderSide() const;
    bool nearViewport() const { return proximity_.nearViewport; }
    bool inViewport() const { return proximity_.inViewport; }
    bool visibleOnScreen() const { return visible_; }
    QString interestKey() const { return interestKey_; }
    int interestPriority() const { return interestPriority_ ? int(*interestPriority_) : -1; }
    QString imageCacheKey() const { return key_; }
    bool retryPending() const { return retryTimer_.isActive(); }

    // The Image's status (QQuickImageBase::Status) for the source it had.
    Q_INVOKABLE void imageStatusChanged(int status, const QUrl& source);

signals:
    void inputsChanged();
    void displayChanged();
    // After the first frame of a newly shown image.
    void imageReady(bool fromMemory);

private slots:
    void scheduleProximityCheck();

private:
    enum class Mode { placeholder, empty, network, file };

    void setHub(CoverArtImageHub* hub);
    void changed(bool keysChanged = false);
    void rebuild();
    void show(Mode mode, const QUrl& source = {});
    void showFile(const QString& path, bool recovery);
    void showIdle();
    void lookUpPermanentFile();
    void lookUpCachedFile(CoverArtCache* cache);
    void updateInterest(CoverArtCache* cache, const QString& key, std::optional<CoverArtLoadPriority> priority);
    void releaseInterest();
    std::optional<int> resolvedFetchSize() const;
    QSize decodeBound(std::optional<int> fetch) const;
    CoverImageShape imageShape() const;
    void measureProximity();
    void attachScrollables();
    void scheduleRetry(const QString& key);
    void notifyReady(const QString& key);
    std::optional<double> widthValue() const;
    std::optional<double> heightValue() const;

    QPointer<CoverArtImageHub> hub_;
    QPointer<QQuickItem> item_;
    bool complete_ = false;
    bool rebuilding_ = false;

    QString coverArtId_;
    int size_ = 0;
    int fetchSize_ = 0;
    double width_ = -1;
    double height_ = -1;
    double maxWidth_ = -1;
    double maxHeight_ = -1;
    double devicePixelRatio_ = 1;
    CoverImageFit fit_ = CoverImageFit::cover;
    double borderRadius_ = -1;
    int roundedCorners_ = kCoverAllCorners;
    double roundedRadius_ = -1;
    ShapeRole shapeRole_ = ShapeRole::none;
    qint64 revision_ = 0;
    CoverArtLoadPriority priority_ = CoverArtLoadPriority::visible;
    bool decodeAtFetchSize_ = false;
    bool showPlaceholderWhileLoading_ = true;
    bool showPlaceholderOnError_ = true;
    bool gaplessPlayback_ = false;
    QUrl lastShown_;

    // State of the view.
    std::optional<QString> shape_;
    double cornerRadius_ = 0;
    Mode mode_ = Mode::placeholder;
    QUrl source_;
    bool recoverable_ = false;
    QString shownFile_;
    int imageStatus_ = 0;
    bool fromMemory_ = false;
    QString key_;
    std::optional<QString> cachedFile_;
    QString lookupKey_;
    CoverArtCache* lookupCache_ = nullptr;
    int lookupGeneration_ = 0;
    std::optional<QString> permanentFile_;
    std::optional<QString> permanentLookupId_;
    CoverArtLoadInterest interest_;
    QString interestKey_;
    std::optional<CoverArtLoadPriority> interestPriority_;
    QString settledKey_;
    QString networkFailedKey_;
    QString lastReadyKey_;
    bool visible_ = false;
    CoverArtProximity proximity_;
    bool proximityPending_ = false;
    QList<QMetaObject::Connection> scrollConnections_;
    QList<QPointer<QQuickItem>> scrollables_;
    int retryGeneration_ = 0;
    QSet<QString> retriedKeys_;
    QTimer retryTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
