/*
 * Hands themes to QML items and steps the views through a theme change. An item's attached object
 * holds its theme, density, reduced motion and text scale; a value set there is marked explicit
 * and passed down until a child with its own explicit value. ThemeTransition shows a run of
 * blended ThemeData frames and ends on the built theme. Fonts are computed on each read from theme
 * and scale, so the text objects only signal when to read again.
 */
#include "theme/theme_object.h"

#include "theme/icon_set.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarlo {

// colors_ is built from *theme_ and keeps a reference to it, so theme_ must stay declared before
// it.
ThemeData::ThemeData(std::shared_ptr<const TarloTheme> theme, QObject* parent)
    : QObject(parent)
    , theme_(std::move(theme))
    , colors_(*theme_, this)
{
}

ThemeData* ThemeData::fallback()
{
    // Views outside any themed item still get colours: the light theme of a white seed.
    static ThemeData* const data = new ThemeData(std::make_shared<const TarloTheme>(buildLightTheme(argb::kWhite)));
    return data;
}

TarloAccentColors accentColorsOf(const QObject* item)
{
    // Made on demand, so an item that never read its theme still finds the nearest one above it.
    auto* attached =
        item ? qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(const_cast<QObject*>(item), true))
             : nullptr;
    // Returned as a copy, which does not follow later theme changes.
    return (attached ? attached->data() : ThemeData::fallback())->theme().accents;
}

ThemeTransition::ThemeTransition(QObject* parent)
    : QObject(parent)
    , animation_(new QVariantAnimation(this))
{
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (animation_->state() == QAbstractAnimation::Running) {
            step(value.toDouble());
        }
    });
    // The end value may already have run step(1.0); show() ignores the repeat.
    connect(animation_, &QVariantAnimation::finished, this, [this] { step(1.0); });
}

bool ThemeTransition::running() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void ThemeTransition::moveTo(ThemeData* target, int durationMs)
{
    // Stopped before the target changes, so the earlier run cannot go on towards the new one.
    animation_->stop();
    target_ = target;
    if (!shown_ || !target || durationMs <= 0) {
        show(target);
        return;
    }
    // From what is on screen now, so a change during a change does not jump.
    from_ = std::make_shared<const TarloTheme>(shown_->theme());
    animation_->setDuration(durationMs);
    animation_->start();
    // Shows the first frame at once: the old colours, with the target's flags and text styles.
    step(0.0);
}

void ThemeTransition::step(double t)
{
    // The QPointer clears when the target is destroyed mid-run; the last frame then stays.
    if (!target_) {
        return;
    }
    if (t >= 1.0 || !from_) {
        animation_->stop();
        from_.reset();
        show(target_);
        return;
    }
    // Each frame blends from the fixed start, not from the previous frame, so the change stays
    // linear. Having this as parent marks it as a frame for show().
    show(new ThemeData(std::make_shared<const TarloTheme>(lerpTheme(*from_, target_->theme(), t)), this));
}

void ThemeTransition::show(ThemeData* data)
{
    if (shown_ == data) {
        return;
    }
    QPointer<ThemeData> previousFrame = frame_;
    // Only blended frames have the transition as parent; built themes belong to the caller and
    // must not be deleted here.
    frame_ = data && data->parent() == this ? data : nullptr;
    shown_ = data;
    // Sent after shown_ is set, as receivers read it, and before the old frame is given up.
    emit shownChanged();
    if (previousFrame && previousFrame != frame_) {
        previousFrame->deleteLater(); // bindings still holding it let go on the next turn
    }
}

double ThemeData::controlRadiusFor(double height) const
{
    // A stadium of height 48 gets 24; a control radius of 14 stays 14 at every height.
    return theme_->shapes.controlIsStadium() ? height / 2 : theme_->shapes.control;
}

double textRoleSize(TextRole role)
{
    // Indexed by TextRole, so a new role needs its size at the same place here, with
    // kTextRoleCount and TARLO_TEXT_ROLES to match.
    static constexpr std::array<double, kTextRoleCount> kSizes = {57, 45, 36, 32, 28, 24, 22, 16, 14,
                                                                  16, 14, 12, 14, 12, 11};
    return kSizes[static_cast<int>(role)];
}

QFont textRoleFont(const TarloTheme& theme, TextRole role, double textScale)
{
    const TarloTextStyle& style = theme.textStyle(role);
    QFont font(theme.fontFamily);
    // Whole pixels, at least 1, as QFont refuses zero or less: 14 at 1.3 is 18.2, so 18.
    font.setPixelSize(std::max(1, int(std::lround(textRoleSize(role) * textScale))));
    font.setWeight(QFont::Weight(style.weight));
    // In pixels, and not multiplied by the text scale.
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

ThemeTextStyles::ThemeTextStyles(const ThemeAttached& owner, QObject* parent)
    : QObject(parent)
    , owner_(&owner)
{
}

ThemeTextStyles::ThemeTextStyles(const ThemeData& data, double textScale, QObject* parent)
    : QObject(parent)
    , data_(&data)
    , textScale_(textScale)
{
}

QFont ThemeTextStyles::font(TextRole role) const
{
    if (owner_) {
        return textRoleFont(owner_->data()->theme(), role, owner_->textScale());
    }
    return textRoleFont(data_->theme(), role, textScale_);
}

QFont ThemeTextStyles::weighted(QFont font, int weight) const
{
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    return font;
}

QFont ThemeTextStyles::spaced(QFont font, double letterSpacing) const
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QFont ThemeTextStyles::sized(QFont font, double basePixelSize) const
{
    // Either the item's current scale or the fixed one; 13 at 1.5 is 19.5, so 20.
    const double scale = owner_ ? owner_->textScale() : textScale_;
    font.setPixelSize(std::max(1, int(std::lround(basePixelSize * scale))));
    return font;
}

ThemeTextStyles* ThemeData::textAt(double textScale) const
{
    for (const auto& [scale, styles] : scaledText_) {
        // Compared exactly, so scales that differ in the last digit get separate sets.
        if (scale == textScale) {
            return styles;
        }
    }
    // The styles never change: the theme is fixed and so is the scale.
    auto* styles = new ThemeTextStyles(*this, textScale, const_cast<ThemeData*>(this));
    scaledText_.emplace_back(textScale, styles);
    return styles;
}

ThemeTextStyles* ThemeAttached::text()
{
    if (!text_) {
        text_ = new ThemeTextStyles(*this, this);
        // The text property is CONSTANT: the object stays, and these signals make bindings read
        // its fonts again.
        connect(this, &ThemeAttached::dataChanged, text_, &ThemeTextStyles::changed);
        connect(this, &ThemeAttached::textScaleChanged, text_, &ThemeTextStyles::changed);
    }
    return text_;
}

ThemeAttached::ThemeAttached(QObject* owner)
    : ItemTreeAttached(owner)
{
    // Called in this constructor, since virtual calls made from the base's own would not reach
    // attachedTo() and inherit() here.
    attach();
}

ItemTreeAttached* ThemeAttached::attachedTo(QObject* object) const
{
    return qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(object, true));
}

QList<ThemeAttached*> ThemeAttached::children() const
{
    QList<ThemeAttached*> list;
    for (ItemTreeAttached* child : childAttached()) {
        list.append(static_cast<ThemeAttached*>(child));
    }
    return list;
}

void ThemeAttached::inherit()
{
    ThemeAttached* above = parentTheme();
    if (!explicitData_) {
        // The raw pointer, not data(): with no theme above it stays null, and data() resolves the
        // fallback when read.
        applyData(above ? above->data_.data() : nullptr);
    }
    if (!explicitDensity_) {
        applyDensity(above ? above->density_ : int(TarloDensity::comfortable), above ? above->keepTitleVersion_ : true);
    }
    if (!explicitMotion_) {
        applyReduceMotion(above && above->reduceMotion_);
    }
    if (!explicitTextScale_) {
        applyTextScale(above ? above->textScale_ : 1.0);
    }
}

void ThemeAttached::setData(ThemeData* data)
{
    // Set even for null, which cuts the item off from the theme above and gives it the fallback.
    explicitData_ = true;
    applyData(data);
}

void ThemeAttached::resetData()
{
    explicitData_ = false;
    applyData(parentTheme() ? parentTheme()->data_.data() : nullptr);
}

void ThemeAttached::applyData(ThemeData* data)
{
    if (data_ == data) {
        return;
    }
    data_ = data;
    emit dataChanged();
    emit sharedTextChanged();
    for (ThemeAttached* child : children()) {
        // A child with its own theme keeps it, and so do the items below that inherit from it.
        if (!child->explicitData_) {
            child->applyData(data);
        }
    }
}

void ThemeAttached::setDensity(int density)
{
    explicitDensity_ = true;
    // Density and title version share one explicit flag, so setting either pins the other at its
    // current value.
    applyDensity(density, keepTitleVersion_);
}

void ThemeAttached::setKeepTitleVersionVisible(bool keep)
{
    explicitDensity_ = true;
    applyDensity(density_, keep);
}

void ThemeAttached::applyDensity(int density, bool keep)
{
    if (density_ == density && keepTitleVersion_ == keep) {
        return;
    }
    density_ = density;
    keepTitleVersion_ = keep;
    emit densityChanged();
    for (ThemeAttached* child : children()) {
        if (!child->explicitDensity_) {
            child->applyDensity(density, keep);
        }
    }
}

void ThemeAttached::setReduceMotion(bool reduce)
{
    explicitMotion_ = true;
    applyReduceMotion(reduce);
}

void ThemeAttached::applyReduceMotion(bool reduce)
{
    if (reduceMotion_ == reduce) {
        return;
    }
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
    for (ThemeAttached* child : children()) {
        if (!child->explicitMotion_) {
            child->applyReduceMotion(reduce);
        }
    }
}

void ThemeAttached::setTextScale(double scale)
{
    explicitTextScale_ = true;
    // Zero, negative or NaN scales become 1.0 and still count as explicit.
    applyTextScale(scale > 0 ? scale : 1.0);
}

void ThemeAttached::applyTextScale(double scale)
{
    if (textScale_ == scale) {
        return;
    }
    textScale_ = scale;
    emit textScaleChanged();
    // sharedText() is looked up by theme and scale, so applyData() sends this too.
    emit sharedTextChanged();
    for (ThemeAttached* child : children()) {
        if (!child->explicitTextScale_) {
            child->applyTextScale(scale);
        }
    }
}

} // namespace tarlo
