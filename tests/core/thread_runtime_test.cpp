#include "core/thread_runtime.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#if defined(Q_OS_WIN) && defined(Q_CC_GNU)
#include <pthread.h>
#endif

namespace zivora {
namespace {

// Workers that matched patterns end, then a key is made and deleted, as the runtime
// does when the program ends. When a worker's end left winpthreads' key lock taken
// (mingw), this waited forever and so did every program at exit.
TEST(ThreadRuntime, WorkersThatMatchedPatternsEndCleanly) {
#if defined(Q_OS_WIN) && defined(Q_CC_GNU)
    EXPECT_EQ(qgetenv("QT_ENABLE_REGEXP_JIT"), QByteArray("0"));
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back(QThread::create([i] {
            const QRegularExpression name(
                QStringLiteral("^zivora_stock-company(\\d+)-(\\d{8})\\.db$"));
            const auto match =
                name.match(QStringLiteral("zivora_stock-company%1-20261212.db").arg(i));
            if (!match.hasMatch()) qFatal("pattern did not match");
        }));
        workers.back()->start();
    }
    for (auto& worker : workers) ASSERT_TRUE(worker->wait(30000));
    workers.clear();

    std::unique_ptr<QThread> keys(QThread::create([] {
        pthread_key_t key;
        if (pthread_key_create(&key, nullptr) == 0) pthread_key_delete(key);
    }));
    keys->start();
    // Not a speed check: it never ends when the lock was left taken.
    EXPECT_TRUE(keys->wait(30000)) << "the runtime's key lock was left taken by a worker";
    if (!keys->isFinished()) (void)keys.release();  // cannot be destroyed while it runs
#else
    GTEST_SKIP() << "only the mingw runtime needs it";
#endif
}

}  // namespace
}  // namespace zivora
