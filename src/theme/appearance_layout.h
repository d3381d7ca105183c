#pragma once

#include "theme/item_tree_attached.h"

#include <QVariant>
#include <qqml.h>

namespace tarlo {

// The horizontal inset and heading style of the appearance options, set
// on a page (`AppearanceLayout.horizontalInset: 0`) and read anywhere below
// it; 16 and no heading style where no page sets them.
class AppearanceLayoutAttached : public ItemTreeAttached {
    Q_OBJECT
    Q_PROPERTY(double horizontalInset READ horizontalInset WRITE setHorizontalInset NOTIFY horizontalInsetChanged)
    // A font, or null for the heading's own style.
    Q_PROPERTY(QVariant headingStyle READ headingStyle WRITE setHeadingStyle NOTIFY headingStyleChanged)
    // Where dependent rows start: the inset plus 16.
    Q_PROPERTY(double subOptionInset READ subOptionInset NOTIFY horizontalInsetChanged)

public:
    static constexpr double kDefaultInset = 16;

    explicit AppearanceLayoutAttached(QObject* owner);

    double horizontalInset() const { return inset_; }
    void setHorizontalInset(double inset);
    QVariant headingStyle() const { return headingStyle_; }
    void setHeadingStyle(const QVariant& style);
    double subOptionInset() const { return inset_ + 16; }

signals:
    void horizontalInsetChanged();
    void headingStyleChanged();

protected:
    ItemTreeAttached* attachedTo(QObject* object) const override;
    void inherit() override;

private:
    void apply(double inset, const QVariant& style);

    double inset_ = kDefaultInset;
    QVariant headingStyle_;
    bool ownInset_ = false;
    bool ownStyle_ = false;
};

class AppearanceLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppearanceLayout is attached")
    QML_ATTACHED(tarlo::AppearanceLayoutAttached)
public:
    static AppearanceLayoutAttached* qmlAttachedProperties(QObject* object)
    {
        return new AppearanceLayoutAttached(object);
    }
};

} // namespace tarlo
