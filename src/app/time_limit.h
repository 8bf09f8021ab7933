#pragma once

#include "core/errors.h"
#include "core/logging.h"

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace zivora {

class TimeLimitSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

namespace detail {
template <typename T>
struct TimeLimitShared {
    std::optional<T> value;
    bool finished = false;
    TimeLimitSignal signal;
};

// keepAlive holds whatever the task needs (its service) until the task ends.
template <typename T>
QCoro::Task<void> runWithinLimit(QCoro::Task<T> task, std::shared_ptr<TimeLimitShared<T>> s,
                                 std::shared_ptr<void> keepAlive) {
    std::optional<T> result;
    try {
        result = co_await std::move(task);
    } catch (...) {
        // A failure counts as no answer.
        qCWarning(lcApp).noquote() << "no answer within the limit:"
                                   << errorText(std::current_exception());
    }
    keepAlive.reset();
    if (s->finished) co_return;  // too late: the caller went on without it
    s->finished = true;
    s->value = std::move(result);
    Q_EMIT s->signal.done();
}
}  // namespace detail

// Awaits `task` for at most `limit`; gives nothing when the limit passes first or
// the task fails. A late result is dropped; the task itself runs to its end, and
// `keepAlive` (the object the task belongs to) lives until then.
template <typename T>
QCoro::Task<std::optional<T>> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                                            std::shared_ptr<void> keepAlive = {}) {
    auto shared = std::make_shared<detail::TimeLimitShared<T>>();
    (void)detail::runWithinLimit<T>(std::move(task), shared, std::move(keepAlive));
    if (!shared->finished) {
        const auto fired = co_await qCoro(&shared->signal, &TimeLimitSignal::done, limit);
        if (!fired.has_value()) {
            shared->finished = true;
            co_return std::nullopt;
        }
    }
    co_return std::move(shared->value);
}

}  // namespace zivora
