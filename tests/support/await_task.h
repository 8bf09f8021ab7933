#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace zivora::testing {

namespace detail {

template <typename T>
QCoro::Task<std::optional<T>> captureResult(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> captureVoid(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return false;
}

}  // namespace detail

// Runs a task to its end in a nested event loop and gives its result or rethrows
// its error. (QCoro::waitFor of this QCoro version never returns when the task
// ends with an exception.)
template <typename T>
T awaitTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::captureVoid(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor(detail::captureResult<T>(std::move(task), &error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace zivora::testing
