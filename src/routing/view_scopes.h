#pragma once

#include "common_widgets/track_row_layout.h"
#include "theme/item_tree_attached.h"

#include <qqml.h>

namespace tarlo {

// The view scopes that carry layout facts down the item tree: whether the
// library shows its sections in the navigation (an enabled flag and the
// navbar's "sections fit" value), whether Home is active, and a track row's
// mode and emphasis. A value set on an item holds for its subtree unless a
// descendant sets its own; readers are told only when a value changes.
class ViewScopeAttached : public ItemTreeAttached {
    Q_OBJECT
    Q_PROPERTY(bool librarySectionNavigationEnabled READ librarySectionNavigationEnabled WRITE
                   setLibrarySectionNavigationEnabled NOTIFY librarySectionNavigationChanged)
    Q_PROPERTY(bool librarySectionsFit READ librarySectionsFit WRITE setLibrarySectionsFit NOTIFY
                   librarySectionNavigationChanged)
    // False outside a scope or while it is off; else the shared value.
    Q_PROPERTY(bool librarySectionNavigation READ librarySectionNavigation NOTIFY librarySectionNavigationChanged)
    Q_PROPERTY(bool homeActive READ homeActive WRITE setHomeActive NOTIFY homeActiveChanged)
    // The mode of the track row around; compact outside a row, where
    // inTrackRow is false.
    Q_PROPERTY(tarlo::track_row_enums::TrackRowMode trackRowMode READ trackRowMode WRITE setTrackRowMode NOTIFY
                   trackRowModeChanged)
    Q_PROPERTY(bool inTrackRow READ inTrackRow NOTIFY trackRowModeChanged)
    Q_PROPERTY(bool trackRowEmphasized READ trackRowEmphasized WRITE setTrackRowEmphasized NOTIFY
                   trackRowEmphasisChanged)
    Q_PROPERTY(bool trackRowHovered READ trackRowHovered WRITE setTrackRowHovered NOTIFY trackRowEmphasisChanged)
    // A row's hover region is above: trackRowEmphasized is its word.
    Q_PROPERTY(bool inTrackRowEmphasis READ inTrackRowEmphasis NOTIFY trackRowEmphasisChanged)

public:
    explicit ViewScopeAttached(QObject* owner);

    bool librarySectionNavigationEnabled() const { return values_.sectionsEnabled; }
    void setLibrarySectionNavigationEnabled(bool on);
    bool librarySectionsFit() const { return values_.sectionsFit; }
    void setLibrarySectionsFit(bool fit);
    bool librarySectionNavigation() const { return values_.sectionsEnabled && values_.sectionsFit; }
    bool homeActive() const { return values_.homeActive; }
    void setHomeActive(bool active);
    TrackRowMode trackRowMode() const { return values_.trackRowMode.value_or(TrackRowMode::compact); }
    void setTrackRowMode(TrackRowMode mode);
    bool inTrackRow() const { return values_.trackRowMode.has_value(); }
    bool trackRowEmphasized() const { return values_.emphasized; }
    void setTrackRowEmphasized(bool on);
    bool trackRowHovered() const { return values_.hovered; }
    void setTrackRowHovered(bool on);
    bool inTrackRowEmphasis() const { return values_.emphasisScoped; }

signals:
    void librarySectionNavigationChanged();
    void homeActiveChanged();
    void trackRowModeChanged();
    void trackRowEmphasisChanged();

protected:
    ItemTreeAttached* attachedTo(QObject* object) const override;
    void inherit() override;

private:
    struct Values {
        bool sectionsEnabled = false;
        bool sectionsFit = false;
        bool homeActive = true;
        std::optional<TrackRowMode> trackRowMode;
        bool emphasized = false;
        bool emphasisScoped = false;
        bool hovered = false;
        bool operator==(const Values&) const = default;
    };
    enum Own { ownSections = 1, ownFit = 2, ownHome = 4, ownMode = 8, ownEmphasis = 16, ownHover = 32 };
    void apply(Values values);
    Values resolved(const Values& mine) const;

    Values own_;
    Values values_;
    int owned_ = 0;
};

class ViewScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ViewScope is attached")
    QML_ATTACHED(tarlo::ViewScopeAttached)
public:
    static ViewScopeAttached* qmlAttachedProperties(QObject* object) { return new ViewScopeAttached(object); }
};

} // namespace tarlo
