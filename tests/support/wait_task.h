#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zivora::testing {

// QCoro::waitFor that also hands back a failure. Plain waitFor (QCoro 0.8) keeps
// the exception of a failed task to itself and never leaves its event loop, so a
// failing task would hang the test; this catches inside and rethrows outside.
template <typename T>
T waitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), error));
        if (error) std::rethrow_exception(error);
    } else {
        auto guarded = [](QCoro::Task<T> t,
                          std::exception_ptr& err) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
                co_return std::nullopt;
            }
        };
        std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace zivora::testing
