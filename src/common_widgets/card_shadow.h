#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// Blurs premultiplied pixels in place: about a Gaussian that fades out over
// `blur` pixels (sigma blur / 2).
void blurImage(QImage& image, double blur);

// A soft shadow under a rounded card. The blurred image is made once per
// card size, radius, blur and colour and shared by every item that asks for
// it, as one texture per window: no item paints an image of its own, so a
// list that makes or moves cards only places them. Place it behind the card
// with `anchors.fill: card; anchors.margins: -shadow.extent`.
class CardShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY shapeChanged)
    // The blur radius; the shadow fades out over about this distance.
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(double offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(double offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    // Flat surfaces cast no shadow; follows the theme's flat surfaces
    // unless set.
    Q_PROPERTY(bool flat READ flat WRITE setFlat NOTIFY shapeChanged)
    // How far the item reaches past the card on every side.
    Q_PROPERTY(double extent READ extent NOTIFY shapeChanged)
    // The card above it is opaque and covers its middle: only the rim
    // around the card (and its corners) is drawn.
    Q_PROPERTY(bool hollow READ hollow WRITE setHollow NOTIFY shapeChanged)

public:
    explicit CardShadow(QQuickItem* parent = nullptr);

    double radius() const { return radius_; }
    void setRadius(double radius);
    double blur() const { return blur_; }
    void setBlur(double blur);
    double offsetX() const { return offsetX_; }
    void setOffsetX(double offset);
    double offsetY() const { return offsetY_; }
    void setOffsetY(double offset);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool flat() const { return flat_; }
    void setFlat(bool flat);
    bool hollow() const { return hollow_; }
    void setHollow(bool hollow);
    double extent() const;

    void componentComplete() override;

    // The shadow image of a card (without offset), blurred on first use.
    static QImage shadowImage(QSize card, double radius, double blur, const QColor& color);
    // How many images were blurred in this process; the cache's misses.
    static int blurredImageCount();
    // How many textures were made of them in this process.
    static int textureCount();

signals:
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changed();

    double radius_ = 12;
    double blur_ = 8;
    double offsetX_ = 0;
    double offsetY_ = 2;
    QColor color_ = QColor(0, 0, 0, 82);
    bool flat_ = false;
    bool explicitFlat_ = false;
    bool hollow_ = false;
};

} // namespace tarlo
