#pragma once

#include <QObject>

namespace tarlo {

// The state of a collapsible settings card. QML draws the card and runs the
// 180 ms animations; it reports the end of the height animation, after
// which a collapsed group drops its content.
class SettingsCollapsibleGroupState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool contentShown READ contentShown NOTIFY changed)
    Q_PROPERTY(bool toggledByUser READ toggledByUser NOTIFY changed)
    Q_PROPERTY(bool initiallyExpanded READ initiallyExpanded WRITE setInitiallyExpanded NOTIFY changed)

public:
    explicit SettingsCollapsibleGroupState(QObject* parent = nullptr);

    bool expanded() const { return expanded_; }
    bool contentShown() const { return contentShown_; }
    bool toggledByUser() const { return toggled_; }
    bool initiallyExpanded() const { return initiallyExpanded_; }
    // The first setting is the creation; later ones are a new configuration,
    // which opens a group the user never touched.
    void setInitiallyExpanded(bool expanded);

    // A tap on the header; true when the group opened (the page then
    // scrolls it into view).
    Q_INVOKABLE bool toggle();
    Q_INVOKABLE void heightAnimationEnded();

    // 180 ms, or none with reduced motion.
    Q_INVOKABLE static int animationDuration(bool reducedMotion) { return reducedMotion ? 0 : 180; }

signals:
    void changed();

private:
    bool configured_ = false;
    bool initiallyExpanded_ = false;
    bool expanded_ = false;
    bool contentShown_ = false;
    bool toggled_ = false;
};

} // namespace tarlo
