#pragma once

#include "core/clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zivora {
class AppDatabase;
class ChangeNotices;
class PreferenceStore;
}  // namespace zivora

namespace zivora::testing {

// Gives the test a fresh application-support and documents folder, and the
// preference store, database and change notices on it, each made on first use;
// restores the real clock and ids after.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString appDir() const;
    QString documentsDir() const;
    QString path(const QString& relative) const;  // inside the temp root

    PreferenceStore& preferences();
    AppDatabase& database();  // announces its commits through notices()
    ChangeNotices& notices();

    // Pins the clock at a local date-time ("2025-03-07T14:05:09").
    FixedClock& pinClock(const QString& localIso);
    FixedClock& clock() { return m_clock; }

private:
    QTemporaryDir m_root;
    FixedClock m_clock;
    bool m_clockInstalled = false;
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<ChangeNotices> m_notices;
    std::unique_ptr<AppDatabase> m_database;
};

// gtest fixture owning a TestEnv.
class EnvTest : public ::testing::Test {
protected:
    TestEnv env;
};

}  // namespace zivora::testing
