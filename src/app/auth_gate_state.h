#pragma once

#include "app/app_backend.h"

#include <QString>

#include <optional>

namespace zivora {

enum class GateScreen { opening, login, firstSync, blocked, home };
enum class LoginKnown { undecided, yes, no };

// The gate's state and its screen choice (first rule that applies wins).
struct AuthGateState {
    LoginKnown loggedIn = LoginKnown::undecided;
    bool firstSync = false;
    bool companyBlocked = false;
    std::optional<QString> blockReason;

    GateScreen screen() const {
        if (loggedIn == LoginKnown::undecided) return GateScreen::opening;
        if (loggedIn == LoginKnown::no) return GateScreen::login;
        if (firstSync) return GateScreen::firstSync;
        if (companyBlocked) return GateScreen::blocked;
        return GateScreen::home;
    }
    void copyAccess(const GateAccessState& access) {
        companyBlocked = access.isBlocked;
        blockReason = access.reason;
    }
    // After a failed start-up decision: back to the login screen, clean.
    void resetToLogin() {
        loggedIn = LoginKnown::no;
        companyBlocked = false;
        firstSync = false;
        blockReason.reset();
    }
};

}  // namespace zivora
