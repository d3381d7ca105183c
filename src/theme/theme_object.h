#pragma once

#include "features/settings/domain/settings_enums.h"
#include "theme/item_tree_attached.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_colors.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <qqml.h>

#include <memory>
#include <utility>
#include <vector>

class QQuickItem;
class QQuickWindow;
class QVariantAnimation;

namespace tarlo {

class ThemeTextStyles;

// One built theme as QML reads it: every colour role in `colors`,
// the radii of the corner style, the font and the density.
class ThemeData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root view")
    Q_PROPERTY(tarlo::ThemeColors* colors READ colors CONSTANT)
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(bool oled READ oled CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(double xsRadius READ xsRadius CONSTANT)
    Q_PROPERTY(double smRadius READ smRadius CONSTANT)
    Q_PROPERTY(double mdRadius READ mdRadius CONSTANT)
    Q_PROPERTY(double lgRadius READ lgRadius CONSTANT)
    Q_PROPERTY(double xlRadius READ xlRadius CONSTANT)
    // Half the height of a control makes a stadium; QML passes the height.
    Q_PROPERTY(double controlRadius READ controlRadius CONSTANT)
    Q_PROPERTY(bool stadiumControls READ stadiumControls CONSTANT)
    // The bottom sheet's top corners (its bottom ones are square).
    Q_PROPERTY(double sheetRadius READ sheetRadius CONSTANT)
    Q_PROPERTY(bool roundedCorners READ roundedCorners CONSTANT)
    // The colour style's flat surfaces, for the areas that follow them.
    Q_PROPERTY(bool flatSurfaces READ flatSurfaces CONSTANT)
    Q_PROPERTY(bool flatArtworkText READ flatArtworkText CONSTANT)
    // Flat surfaces with the now-playing area among the flat areas.
    Q_PROPERTY(bool flatNowPlaying READ flatNowPlaying CONSTANT)
    Q_PROPERTY(double hoverOpacity READ hoverOpacity CONSTANT)
    // Filled controls carry a 1 px edge in colors.controlEdge.
    Q_PROPERTY(bool hasControlEdge READ hasControlEdge CONSTANT)
    // The control colour is white: sliders, switches and chips take white
    // fills with the on-accent ink.
    Q_PROPERTY(bool whiteControls READ whiteControls CONSTANT)

public:
    explicit ThemeData(std::shared_ptr<const TarloTheme> theme, QObject* parent = nullptr);

    const TarloTheme& theme() const { return *theme_; }
    ThemeColors* colors() const { return &colors_; }
    bool dark() const { return theme_->scheme.dark; }
    bool oled() const { return theme_->styleData.oled; }
    QString fontFamily() const { return theme_->fontFamily; }
    double xsRadius() const { return theme_->shapes.xs; }
    double smRadius() const { return theme_->shapes.sm; }
    double mdRadius() const { return theme_->shapes.md; }
    double lgRadius() const { return theme_->shapes.lg; }
    double xlRadius() const { return theme_->shapes.xl; }
    double controlRadius() const { return theme_->shapes.control; }
    bool stadiumControls() const { return theme_->shapes.controlIsStadium(); }
    double sheetRadius() const { return theme_->components.bottomSheet.radius; }
    bool roundedCorners() const { return theme_->shapes.cornerStyle == TarloCornerStyle::rounded; }
    bool flatSurfaces() const { return theme_->styleData.flatSurfaces && theme_->styleData.flatAreas.surfaces; }
    bool flatArtworkText() const { return theme_->styleData.flatSurfaces && theme_->styleData.flatAreas.artworkText; }
    bool flatNowPlaying() const { return theme_->styleData.flatSurfaces && theme_->styleData.flatAreas.nowPlaying; }
    double hoverOpacity() const { return theme_->tokens.hoverOpacity; }
    bool hasControlEdge() const { return theme_->components.controlEdge.has_value(); }
    bool whiteControls() const { return theme_->components.whiteControls; }

    // The theme views see when no item above them sets one.
    static ThemeData* fallback();

    // The radius of a control of this height.
    Q_INVOKABLE double controlRadiusFor(double height) const;
    // A radius for the base size x in the corner style, for all four corners.
    Q_INVOKABLE double borderRadiusFor(double x) const { return theme_->shapes.radiusFor(x); }

    // The text styles at a text scale, one set for every item that shares
    // this theme and scale.
    ThemeTextStyles* textAt(double textScale) const;

private:
    std::shared_ptr<const TarloTheme> theme_;
    // Children: they go with the theme. Only a few scales are ever in use.
    mutable std::vector<std::pair<double, ThemeTextStyles*>> scaledText_;
    // A child, so that QML never takes it for its own; mutable so that a
    // const theme hands out its colours.
    mutable ThemeColors colors_;
};

// The theme the views are shown in while the built theme changes: over the
// animation it steps linearly from the theme shown before to the new one,
// then it is the new one itself. Without a duration it follows at once.
class ThemeTransition : public QObject {
    Q_OBJECT
public:
    explicit ThemeTransition(QObject* parent = nullptr);

    ThemeData* shown() const { return shown_; }
    bool running() const;
    // The target outlives the transition's use of it: the caller owns it.
    void moveTo(ThemeData* target, int durationMs);

signals:
    void shownChanged();

private:
    void step(double t);
    void show(ThemeData* data);

    QPointer<ThemeData> shown_;
    QPointer<ThemeData> target_;
    std::shared_ptr<const TarloTheme> from_;
    // The blended frames are the transition's own; built themes are not.
    QPointer<ThemeData> frame_;
    QVariantAnimation* animation_ = nullptr;
};

// The accent colours of the theme that holds for an item (the fallback
// theme's outside any themed item).
TarloAccentColors accentColorsOf(const QObject* item);

// The theme's text styles as QML fonts (`font: Theme.text.titleMedium`):
// the family, the style's size under the text scale, its weight and letter
// spacing. Qt 6.4 has no font feature for tabular figures, so the styles
// that ask for them reach TabularText, which sets figures in cells.
#define TARLO_TEXT_ROLES(X)                                                                                            \
    X(displayLarge) X(displayMedium) X(displaySmall) X(headlineLarge) X(headlineMedium) X(headlineSmall)               \
        X(titleLarge) X(titleMedium) X(titleSmall) X(bodyLarge) X(bodyMedium) X(bodySmall) X(labelLarge)               \
            X(labelMedium) X(labelSmall)

// The platform's size of each text role, before the text scale.
double textRoleSize(TextRole role);
// The font of a role in a theme at a text scale.
QFont textRoleFont(const TarloTheme& theme, TextRole role, double textScale);

class ThemeAttached;

class ThemeTextStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read through Theme.text")
#define TARLO_TEXT_PROPERTY(name) Q_PROPERTY(QFont name READ name NOTIFY changed)
    TARLO_TEXT_ROLES(TARLO_TEXT_PROPERTY)
#undef TARLO_TEXT_PROPERTY

public:
    // Following the theme and text scale of an item.
    explicit ThemeTextStyles(const ThemeAttached& owner, QObject* parent);
    // Fixed: one theme at one scale.
    ThemeTextStyles(const ThemeData& data, double textScale, QObject* parent);

#define TARLO_TEXT_GETTER(name)                                                                                        \
    QFont name() const { return font(TextRole::name); }
    TARLO_TEXT_ROLES(TARLO_TEXT_GETTER)
#undef TARLO_TEXT_GETTER

    QFont font(TextRole role) const;
    // A style's font at another weight (a title set in a body style).
    Q_INVOKABLE QFont weighted(QFont font, int weight) const;
    // A style's font with other letter spacing.
    Q_INVOKABLE QFont spaced(QFont font, double letterSpacing) const;
    // A style's font at another size before the text scale (a caption set
    // at 13 in a body style still grows with large text).
    Q_INVOKABLE QFont sized(QFont font, double basePixelSize) const;

signals:
    void changed();

private:
    const ThemeAttached* owner_ = nullptr;
    const ThemeData* data_ = nullptr;
    double textScale_ = 1;
};

// The theme of an item: set on one item, it holds for every item below it
// until another item sets its own; likewise the density and reduced motion.
class ThemeAttached : public ItemTreeAttached {
    Q_OBJECT
    Q_PROPERTY(tarlo::ThemeData* data READ data WRITE setData RESET resetData NOTIFY dataChanged)
    Q_PROPERTY(tarlo::ThemeColors* colors READ colors NOTIFY dataChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY dataChanged)
    Q_PROPERTY(int density READ density WRITE setDensity NOTIFY densityChanged)
    Q_PROPERTY(bool keepTitleVersionVisible READ keepTitleVersionVisible WRITE setKeepTitleVersionVisible NOTIFY
                   densityChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // The text scaler's factor (14 becomes 14 times this); 1 without a scope.
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    // The text styles of the theme under the text scale.
    Q_PROPERTY(tarlo::ThemeTextStyles* text READ text CONSTANT)
    // The same styles, shared by every item of this theme and scale: for
    // items made many times over, such as list rows, where an object of
    // their own each would add up.
    Q_PROPERTY(tarlo::ThemeTextStyles* sharedText READ sharedText NOTIFY sharedTextChanged)
    // The track-row metrics of the density.
    Q_PROPERTY(double trackRowArtworkSize READ trackRowArtworkSize NOTIFY densityChanged)
    Q_PROPERTY(double trackRowMinHeight READ trackRowMinHeight NOTIFY densityChanged)
    Q_PROPERTY(double trackRowVerticalInset READ trackRowVerticalInset NOTIFY densityChanged)
    Q_PROPERTY(double trackRowHorizontalInset READ trackRowHorizontalInset NOTIFY densityChanged)

public:
    explicit ThemeAttached(QObject* owner);

    // Never null: the fallback theme when nothing above sets one.
    ThemeData* data() const { return data_ ? data_.data() : ThemeData::fallback(); }
    void setData(ThemeData* data);
    void resetData();
    ThemeColors* colors() const { return data()->colors(); }
    bool dark() const { return data()->dark(); }
    // TarloDensity as its number; comfortable without a scope.
    int density() const { return density_; }
    void setDensity(int density);
    bool keepTitleVersionVisible() const { return keepTitleVersion_; }
    void setKeepTitleVersionVisible(bool keep);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    double textScale() const { return textScale_; }
    void setTextScale(double scale);
    ThemeTextStyles* text();
    ThemeTextStyles* sharedText() const { return data()->textAt(textScale_); }
    TarloDensityData densityData() const { return {TarloDensity(density_)}; }
    double trackRowArtworkSize() const { return densityData().trackRowArtworkSize(); }
    double trackRowMinHeight() const { return densityData().trackRowMinHeight(); }
    double trackRowVerticalInset() const { return densityData().trackRowVerticalInset(); }
    double trackRowHorizontalInset() const { return densityData().trackRowHorizontalInset(); }

signals:
    void dataChanged();
    void densityChanged();
    void reduceMotionChanged();
    void textScaleChanged();
    void sharedTextChanged();

protected:
    ItemTreeAttached* attachedTo(QObject* object) const override;
    void inherit() override;

private:
    ThemeAttached* parentTheme() const { return static_cast<ThemeAttached*>(parentAttached()); }
    QList<ThemeAttached*> children() const;
    void applyData(ThemeData* data);
    void applyDensity(int density, bool keep);
    void applyReduceMotion(bool reduce);
    void applyTextScale(double scale);

    QPointer<ThemeData> data_;
    bool explicitData_ = false;
    int density_ = int(TarloDensity::comfortable);
    // Without a density scope versions stay visible, as the setting's default.
    bool keepTitleVersion_ = true;
    bool explicitDensity_ = false;
    bool reduceMotion_ = false;
    bool explicitMotion_ = false;
    double textScale_ = 1;
    bool explicitTextScale_ = false;
    // Made on first read: most items never read a text style.
    ThemeTextStyles* text_ = nullptr;
};

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Theme is an attached object")
    QML_ATTACHED(tarlo::ThemeAttached)
public:
    static ThemeAttached* qmlAttachedProperties(QObject* object) { return new ThemeAttached(object); }
};

} // namespace tarlo
