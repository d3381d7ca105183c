#include "common_widgets/card_shadow.h"

#include "theme/theme_object.h"
#include "utils/bounded_lru_map.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace tarlo {
namespace {

constexpr qsizetype kCachedShadows = 64;
std::atomic<int> blurred{0};
std::atomic<int> textures{0};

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

ShadowKey keyOf(QSize card, double radius, double blur, const QColor& color)
{
    return {card, int(std::lround(radius * 4)), int(std::ceil(std::max(0.0, blur))), color.rgba()};
}

struct WindowShadowKey {
    const QQuickWindow* window = nullptr;
    ShadowKey shadow;
    bool operator==(const WindowShadowKey&) const = default;
};

size_t qHash(const WindowShadowKey& key, size_t seed = 0)
{
    return qHashMulti(seed, quintptr(key.window), key.shadow);
}

// The windows' textures of the shadow images, each shared by the nodes that
// draw it and deleted with the last of them (on the render thread, as nodes
// are). Only weak references are kept here, so a closed page's shapes and a
// closed window leave nothing but entries that are swept on the next miss.
std::shared_ptr<QSGTexture> sharedTexture(QQuickWindow* window, const ShadowKey& key, const QImage& image)
{
    static QMutex mutex;
    static QHash<WindowShadowKey, std::weak_ptr<QSGTexture>> made;
    QMutexLocker lock(&mutex);
    const WindowShadowKey at{window, key};
    if (std::shared_ptr<QSGTexture> found = made.value(at).lock()) {
        return found;
    }
    made.removeIf([](const auto& entry) { return entry.value().expired(); });
    std::shared_ptr<QSGTexture> texture(window->createTextureFromImage(image));
    if (!texture) {
        return texture;
    }
    texture->setFiltering(QSGTexture::Linear);
    ++textures;
    made.insert(at, texture);
    return texture;
}

class ShadowNode : public QSGSimpleTextureNode {
public:
    // Set as the node's texture, which the node does not own.
    std::shared_ptr<QSGTexture> held;
};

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
    // Three box passes each way come close to a Gaussian of sigma blur / 2.
    const int r = std::max(0, int(std::lround(blur / 2)));
    if (r > 0) {
        QImage scratch(image.size(), image.format());
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(image, scratch, r, true);
            boxPass(scratch, image, r, false);
        }
    }
    ++blurred;
    return image;
}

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

QImage CardShadow::shadowImage(QSize card, double radius, double blur, const QColor& color)
{
    static QMutex mutex;
    static BoundedLruMap<ShadowKey, QImage> cache(kCachedShadows);
    const ShadowKey key = keyOf(card, radius, blur, color);
    {
        QMutexLocker lock(&mutex);
        if (std::optional<QImage> found = cache.lookup(key)) {
            return *found;
        }
    }
    // Painted items may draw on the render thread: blur outside the lock.
    QImage image = blurredShadow(card, radius, std::ceil(std::max(0.0, blur)), color);
    QMutexLocker lock(&mutex);
    cache.put(key, image);
    return image;
}

int CardShadow::blurredImageCount()
{
    return blurred.load();
}

int CardShadow::textureCount()
{
    return textures.load();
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
    if (flat_ || color_.alpha() == 0 || card.width() <= 0 || card.height() <= 0 || !window()) {
        delete node;
        return nullptr;
    }
    const QImage image = shadowImage(card, radius_, blur_, color_);
    std::shared_ptr<QSGTexture> texture = sharedTexture(window(), keyOf(card, radius_, blur_, color_), image);
    if (!texture) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new ShadowNode;
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
    }
    if (node->held != texture) {
        node->setTexture(texture.get());
        node->held = std::move(texture);
    }
    const double margin = std::ceil(std::max(0.0, blur_));
    node->setRect(QRectF(QPointF(e - margin + offsetX_, e - margin + offsetY_), image.size()));
    return node;
}

} // namespace tarlo
