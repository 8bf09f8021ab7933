/*
 * Keeps the current step and a pace, this machine's seconds per expected second. The pace is
 * measured at each step start from the elapsed time against the expected seconds before that step.
 * fraction places progress inside the step, capped at 95% of it. secondsLeft scales the remaining
 * expected seconds by the pace, and a step that runs over time raises the pace.
 */
#include "app/preparation_estimate.h"

#include <algorithm>
#include <cmath>

namespace zivora {

namespace {
// Too little seen before this to tell the pace of this machine.
constexpr double kFirstEstimateSeconds = 2;
// A step never shows as finished before the next one begins.
constexpr double kMostOfAStep = 0.95;
}  // namespace

void PreparationEstimate::stepStarted(const Preparation& step, double elapsedSeconds) {
    m_step = step;
    m_stepStartedAt = elapsedSeconds;
    // Example: a step starting at 12 s, with 8 expected seconds before it, gives a pace of 1.5.
    // Before 2 s have elapsed the pace stays at 1.
    if (step.secondsBefore > 0 && elapsedSeconds >= kFirstEstimateSeconds) {
        m_pace = elapsedSeconds / step.secondsBefore;
        m_paceKnown = true;
    }
}

double PreparationEstimate::_pace(double elapsedSeconds) const {
    const double inStep = std::max(0.0, elapsedSeconds - m_stepStartedAt);
    // A step running past its expected time shows this machine is at least that slow.
    const double overrun = m_step.stepSeconds > 0 ? inStep / m_step.stepSeconds : 0;
    return std::max(m_pace, overrun);
}

double PreparationEstimate::fraction(double elapsedSeconds) const {
    if (!hasStep() || m_step.totalSeconds <= 0) return 0;
    const double inStep = std::max(0.0, elapsedSeconds - m_stepStartedAt);
    const double expected = m_step.stepSeconds * _pace(elapsedSeconds);
    // Example: 20 s before, a 10 s step, 50 s total, pace 1, 4 s into the step: share 0.4,
    // fraction (20 + 4) / 50 = 0.48. From 9.5 s on the share stops at 0.95, so the fraction stays
    // at 0.59.
    const double share = expected > 0 ? std::min(kMostOfAStep, inStep / expected) : kMostOfAStep;
    return std::clamp((m_step.secondsBefore + share * m_step.stepSeconds) / m_step.totalSeconds,
                      0.0, 1.0);
}

std::optional<double> PreparationEstimate::secondsLeft(double elapsedSeconds) const {
    if (!hasStep() || elapsedSeconds < kFirstEstimateSeconds) return std::nullopt;
    const double pace = _pace(elapsedSeconds);
    if (!m_paceKnown && pace <= 1) {
        // Nothing finished yet: the expected seconds as they are.
        const double inStep = std::max(0.0, elapsedSeconds - m_stepStartedAt);
        return std::max(0.0, m_step.totalSeconds - m_step.secondsBefore - inStep);
    }
    const double inStep = std::max(0.0, elapsedSeconds - m_stepStartedAt);
    // While a step overruns, this floor keeps 5% of the scaled step left, so the estimate does not
    // reach zero mid-step.
    const double stepLeft = std::max(m_step.stepSeconds * pace * (1 - kMostOfAStep),
                                     m_step.stepSeconds * pace - inStep);
    const double after = m_step.totalSeconds - m_step.secondsBefore - m_step.stepSeconds;
    return stepLeft + std::max(0.0, after) * pace;
}

QString PreparationEstimate::stepText() const {
    return QStringLiteral("Étape %1 sur %2 : %3")
        .arg(m_step.step)
        .arg(m_step.steps)
        .arg(m_step.label);
}

QString PreparationEstimate::remainingText(std::optional<double> seconds) {
    if (!seconds) return QStringLiteral("Estimation du temps restant…");
    if (*seconds < 60) return QStringLiteral("Moins d’une minute restante");
    // Rounds up: 61 s gives 2 min.
    const int minutes = static_cast<int>(std::ceil(*seconds / 60));
    return QStringLiteral("Environ %1 min restantes").arg(minutes);
}

}  // namespace zivora
