#pragma once

#include "common/state_cell.h"

#include <QProperty>

namespace tarlo {

// A synchronous value as a bindable property. A value computed from another
// cell is a binding, so it follows its inputs; a projection recomputes its
// readers only when it changes by equality.
template <typename T>
class ValueCell : public StateCell {
public:
    explicit ValueCell(QString name, T initial = T{}, QObject* parent = nullptr)
        : StateCell(std::move(name), parent)
        , value_(std::move(initial))
    {
        notifier_ = value_.addNotifier([this] {
            if (!isDisposed()) {
                emit changed();
            }
        });
        // Dropping the binding stops it following cells that may go first.
        onDispose([this] { value_.setValue(value_.value()); });
    }

    ~ValueCell() override { dispose(); }

    T value() const { return value_.value(); }
    QBindable<T> bindable() { return QBindable<T>(&value_); }
    void setValue(T value) { value_.setValue(std::move(value)); }
    template <typename F>
    void setBinding(F&& compute)
    {
        value_.setBinding(std::forward<F>(compute));
    }

private:
    QProperty<T> value_;
    QPropertyNotifier notifier_;
};

} // namespace tarlo
