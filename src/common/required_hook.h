#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tarlo {

// A wire a service cannot do without. It has no default, so a hooks struct
// that leaves one out does not compile, and an empty function is refused
// when it is given. Where the platform has no such thing, the composer
// passes `platformNoOp`, which says so by name.
template <typename Signature>
class RequiredHook;

template <typename R, typename... Args>
class RequiredHook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    RequiredHook() = delete;

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, RequiredHook> && std::is_invocable_r_v<R, F&, Args...>)
    RequiredHook(F function) // NOLINT(google-explicit-constructor): assigned like the function it holds
        : function_(std::move(function))
    {
        if (!function_) {
            throw std::invalid_argument("A required hook was given an empty function.");
        }
    }

    R operator()(Args... args) const { return function_(std::forward<Args>(args)...); }
    const Function& function() const { return function_; }

private:
    Function function_;
};

namespace detail {
template <typename T>
struct TaskValue {
    static constexpr bool isTask = false;
};
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    static constexpr bool isTask = true;
    using Type = T;
};
} // namespace detail

// The hook of something this platform does not have: it does nothing and
// gives the default value (a task that is already done). `what` only names
// the missing thing where the hook is passed, for the reader.
template <typename Signature>
struct PlatformNoOp;

template <typename R, typename... Args>
struct PlatformNoOp<R(Args...)> {
    static std::function<R(Args...)> make()
    {
        if constexpr (detail::TaskValue<R>::isTask) {
            using Value = typename detail::TaskValue<R>::Type;
            return [](Args...) -> R {
                if constexpr (std::is_void_v<Value>) {
                    co_return;
                } else {
                    co_return Value{};
                }
            };
        } else {
            return [](Args...) -> R {
                if constexpr (!std::is_void_v<R>) {
                    return R{};
                }
            };
        }
    }
};

template <typename Signature>
std::function<Signature> platformNoOp([[maybe_unused]] const char* what)
{
    return PlatformNoOp<Signature>::make();
}

} // namespace tarlo
