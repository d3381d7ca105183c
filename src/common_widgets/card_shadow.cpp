#include "common_widgets/card_shadow.h"

#include "theme/theme_object.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace tarlo {
namespace {

// The blurred images kept for textures made again (a page opened again, a
// second window), in KiB: a card's is some hundred KiB, and every width the
// cards take as the window resizes is an image of its own.
constexpr qsizetype kCachedShadowKiB = 4096;
std::atomic<int> blurred{0};

struct ShadowKey {
    QSize card;
    int radius = 0; // quarter pixels
    int blur = 0;
    QRgb color = 0;
    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.card.width(), key.card.height(), key.radius, key.blur, key.color);
}

// One pass of a box blur of `r` along rows (or columns), on premultiplied
// pixels, into `out`.
void boxPass(const QImage& in, QImage& out, int r, bool horizontal)
{
    const int w = in.width();
    const int h = in.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    std::vector<int> sum(4);
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> QRgb {
            if (i < 0 || i >= length) {
                return 0;
            }
            return horizontal ? reinterpret_cast<const QRgb*>(in.constScanLine(line))[i]
                              : reinterpret_cast<const QRgb*>(in.constScanLine(i))[line];
        };
        std::fill(sum.begin(), sum.end(), 0);
        for (int i = -r; i <= r; ++i) {
            const QRgb p = at(i);
            sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            const QRgb value = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            if (horizontal) {
                reinterpret_cast<QRgb*>(out.scanLine(line))[i] = value;
            } else {
                reinterpret_cast<QRgb*>(out.scanLine(i))[line] = value;
            }
            const QRgb add = at(i + r + 1);
            const QRgb drop = at(i - r);
            sum[0] += qAlpha(add) - qAlpha(drop);
            sum[1] += qRed(add) - qRed(drop);
            sum[2] += qGreen(add) - qGreen(drop);
            sum[3] += qBlue(add) - qBlue(drop);
        }
    }
}

QImage blurredShadow(QSize card, double radius, double blur, const QColor& color)
{
    const int margin = int(std::ceil(blur));
    QImage image(card + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(margin, margin, card.width(), card.height()), radius, radius);
    }
    blurImage(image, blur);
    ++blurred;
    return image;
}

struct TextureKey {
    const QQuickWindow* window = nullptr;
    ShadowKey shadow;
    bool operator==(const TextureKey&) const = default;
};

size_t qHash(const TextureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.window, qHash(key.shadow));
}

std::atomic<int> madeTextures{0};

// The texture of a shadow image in a window, shared by the nodes that draw
// it. Made on the thread that renders the window, and deleted there with
// the last node that holds it.
template <typename MakeImage>
std::shared_ptr<QSGTexture> shadowTexture(QQuickWindow* window, const ShadowKey& key, const MakeImage& makeImage)
{
    static QMutex mutex;
    static QHash<TextureKey, std::weak_ptr<QSGTexture>> textures;
    QMutexLocker lock(&mutex);
    const TextureKey textureKey{window, key};
    if (std::shared_ptr<QSGTexture> found = textures.value(textureKey).lock()) {
        return found;
    }
    for (auto it = textures.begin(); it != textures.end();) {
        it = it.value().expired() ? textures.erase(it) : std::next(it);
    }
    std::shared_ptr<QSGTexture> texture(window->createTextureFromImage(makeImage()));
    madeTextures.fetch_add(1);
    textures.insert(textureKey, texture);
    return texture;
}

// The pieces of one shadow, holding the texture they draw from.
class ShadowNode final : public QSGNode {
public:
    std::shared_ptr<QSGTexture> texture;
};

} // namespace

CardShadow::CardShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

#define TARLO_SHADOW_SETTER(Name, member, Type)                                                                        \
    void CardShadow::Name(Type value)                                                                                  \
    {                                                                                                                  \
        if (!(member == value)) {                                                                                      \
            member = value;                                                                                            \
            changed();                                                                                                 \
        }                                                                                                              \
    }
TARLO_SHADOW_SETTER(setRadius, radius_, double)
TARLO_SHADOW_SETTER(setBlur, blur_, double)
TARLO_SHADOW_SETTER(setOffsetX, offsetX_, double)
TARLO_SHADOW_SETTER(setOffsetY, offsetY_, double)
TARLO_SHADOW_SETTER(setColor, color_, const QColor&)
#undef TARLO_SHADOW_SETTER

void CardShadow::setFlat(bool flat)
{
    explicitFlat_ = true;
    if (flat != flat_) {
        flat_ = flat;
        changed();
    }
}

void CardShadow::setHollow(bool hollow)
{
    if (hollow != hollow_) {
        hollow_ = hollow;
        changed();
    }
}

void CardShadow::componentComplete()
{
    QQuickItem::componentComplete();
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(this, true));
    if (!theme) {
        return;
    }
    const auto follow = [this, theme] {
        if (!explicitFlat_ && theme->data()->flatSurfaces() != flat_) {
            flat_ = theme->data()->flatSurfaces();
            changed();
        }
    };
    connect(theme, &ThemeAttached::dataChanged, this, follow);
    follow();
}

void CardShadow::changed()
{
    emit shapeChanged();
    update();
}

double CardShadow::extent() const
{
    return std::ceil(std::max(0.0, blur_)) + std::ceil(std::max(std::abs(offsetX_), std::abs(offsetY_)));
}

void blurImage(QImage& image, double blur)
{
    // Three box passes each way come close to a Gaussian of sigma blur / 2.
    const int r = std::max(0, int(std::lround(blur / 2)));
    if (r <= 0 || image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage scratch(image.size(), image.format());
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, scratch, r, true);
        boxPass(scratch, image, r, false);
    }
}

QImage CardShadow::shadowImage(QSize card, double radius, double blur, const QColor& color)
{
    static QMutex mutex;
    static QCache<ShadowKey, QImage> cache(kCachedShadowKiB);
    const ShadowKey key{card, int(std::lround(radius * 4)), int(std::ceil(std::max(0.0, blur))), color.rgba()};
    {
        QMutexLocker lock(&mutex);
        if (const QImage* found = cache.object(key)) {
            return *found;
        }
    }
    // Painted items may draw on the render thread: blur outside the lock.
    QImage image = blurredShadow(card, radius, std::ceil(std::max(0.0, blur)), color);
    QMutexLocker lock(&mutex);
    cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

int CardShadow::blurredImageCount()
{
    return blurred.load();
}

int CardShadow::textureCount()
{
    return madeTextures.load();
}

void CardShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

QSGNode* CardShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<ShadowNode*>(old);
    const double e = extent();
    const QSize card(int(std::lround(width() - 2 * e)), int(std::lround(height() - 2 * e)));
    if (flat_ || color_.alpha() == 0 || card.width() <= 0 || card.height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new ShadowNode;
    }
    while (QSGNode* child = node->firstChild()) {
        node->removeChildNode(child);
        delete child;
    }

    const int margin = int(std::ceil(std::max(0.0, blur_)));
    const ShadowKey key{card, int(std::lround(radius_ * 4)), margin, color_.rgba()};
    node->texture = shadowTexture(window(), key, [&] { return shadowImage(card, radius_, blur_, color_); });
    // Where the image sits in the item, in its own pixels.
    const QRectF image(e - margin + offsetX_, e - margin + offsetY_, card.width() + 2 * margin,
                       card.height() + 2 * margin);
    // Drawn at its own size: at one device pixel per pixel the pieces are
    // copied, not resampled, which keeps a software-drawn list of cards from
    // blending every shadow through a bilinear filter at fractional places.
    const QSGTexture::Filtering filtering =
        window()->effectiveDevicePixelRatio() == 1.0 ? QSGTexture::Nearest : QSGTexture::Linear;
    const auto piece = [&](const QRectF& target) {
        if (target.width() <= 0 || target.height() <= 0) {
            return;
        }
        QSGImageNode* part = window()->createImageNode();
        part->setTexture(node->texture.get());
        part->setOwnsTexture(false);
        part->setFiltering(filtering);
        part->setRect(target);
        part->setSourceRect(target.translated(-image.topLeft()));
        node->appendChildNode(part);
    };
    if (!hollow_) {
        piece(image);
        return node;
    }
    // Hollow: the card hides all but its rounded corners, so four bands
    // around what it hides are drawn (a list redraws each one every frame).
    const double r = std::max(0.0, radius_);
    const QRectF hidden = QRectF(e, e, card.width(), card.height()).adjusted(r, r, -r, -r) & image;
    if (hidden.isEmpty()) {
        piece(image);
        return node;
    }
    piece(QRectF(image.topLeft(), QPointF(image.right(), hidden.top())));
    piece(QRectF(QPointF(image.left(), hidden.bottom()), image.bottomRight()));
    piece(QRectF(QPointF(image.left(), hidden.top()), hidden.bottomLeft()));
    piece(QRectF(hidden.topRight(), QPointF(image.right(), hidden.bottom())));
    return node;
}

} // namespace tarlo
