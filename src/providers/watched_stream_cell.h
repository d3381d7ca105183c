#pragma once

#include "database/database_errors.h"
#include "providers/library_cells.h"

#include <concepts>
#include <memory>

namespace tarlo {

// A stream cell fed by a database watch: each result, mapped, is published
// (with onlyChanges, only when it differs from the last one); a failure is
// the cell's error; invalidate() runs the query again. The cell closes the
// watch when it goes.
template <typename T, typename Source, typename Map>
std::unique_ptr<StreamCell<T>> watchedStreamCell(QString name, std::unique_ptr<Source> watch, Map map,
                                                 bool onlyChanges = false)
{
    auto cell = std::make_unique<StreamCell<T>>(std::move(name));
    StreamCell<T>* raw = cell.get();
    std::shared_ptr<Source> held(watch.release());
    Source* source = held.get();
    QObject::connect(source, &Source::updated, raw, [raw, source, map, onlyChanges] {
        if (!source->value()) {
            return;
        }
        T value = map(*source->value());
        if constexpr (std::equality_comparable<T>) {
            if (onlyChanges && raw->state().value && !raw->state().error && *raw->state().value == value) {
                return;
            }
        }
        raw->publish(std::move(value));
    });
    QObject::connect(source, &Source::failed, raw, [raw, source] {
        raw->fail(source->failure());
    });
    raw->setRestart([source] { source->refresh(); });
    raw->onDispose([held]() mutable { held.reset(); });
    return cell;
}

} // namespace tarlo
