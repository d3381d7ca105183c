#pragma once

#include "providers/app_graph.h"
#include "common/value_cell.h"

#include <memory>

namespace tarlo {

// A graph cell computed from the settings snapshot; `before` until the first
// snapshot arrives and again while the latest read failed, until a read
// succeeds.
template <typename T, typename Compute>
ValueCell<T>* addSettingsValueCell(AppGraph& graph, const char* name, T before, Compute compute)
{
    ValueCell<T>* cell = graph.add(std::make_unique<ValueCell<T>>(QString::fromLatin1(name), before));
    AppSettingsCell* settings = &graph.appSettings();
    cell->setBinding([settings, before, compute]() -> T {
        const AppSettingsModel model = settings->property().value();
        const bool failing = settings->failing();
        return settings->hasModel() && !failing ? T(compute(model)) : before;
    });
    return cell;
}

} // namespace tarlo
