#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace zivora {

// One platform service set up before the first screen.
struct PlatformRegistration {
    QString name;
    std::function<void()> registerService;
};

// The six services, in their fixed order: file selector, image picker, package
// information, application directories, preference store, URL opener.
std::vector<PlatformRegistration> defaultPlatformRegistrations();

// Tries each registration; a failure is written as one diagnostic line and the
// next one is tried. Returns the number of failures.
int registerPlatformServices(const std::vector<PlatformRegistration>& registrations);

// Loads SQLite (opens and closes an in-memory database) and creates the databases
// folder with its parents. The database file itself is not touched. Throws when
// SQLite cannot be used or the folder cannot be made.
void _initDesktopSqliteIfNeeded();

}  // namespace zivora
