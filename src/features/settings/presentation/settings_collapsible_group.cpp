/*
 * Keeps a card's open flag apart from its content flag: opening sets both at once, while closing
 * drops the content only when the height animation ends.
 */
#include "features/settings/presentation/settings_collapsible_group.h"

namespace tarlo {

SettingsCollapsibleGroupState::SettingsCollapsibleGroupState(QObject* parent)
    : QObject(parent)
{
}

void SettingsCollapsibleGroupState::setInitiallyExpanded(bool expanded)
{
    initiallyExpanded_ = expanded;
    if (!configured_) {
        configured_ = true;
        expanded_ = expanded;
        // Can open the group but never close it, and does nothing after a tap, even one made
        // before the first setting.
        contentShown_ = expanded;
    } else if (!toggled_ && expanded && !expanded_) {
        expanded_ = true;
        contentShown_ = true;
    }
    emit changed();
}

bool SettingsCollapsibleGroupState::toggle()
{
    configured_ = true;
    toggled_ = true;
    expanded_ = !expanded_;
    if (expanded_) {
        contentShown_ = true;
    }
    emit changed();
    return expanded_;
}

// A group reopened during the closing animation keeps its content.
void SettingsCollapsibleGroupState::heightAnimationEnded()
{
    if (!expanded_ && contentShown_) {
        contentShown_ = false;
        emit changed();
    }
}

} // namespace tarlo
