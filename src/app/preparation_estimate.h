#pragma once

#include "data/database/file_preparation.h"

#include <QString>

#include <optional>

namespace zivora {

// What the opening screen shows of a file's preparation: the share done and the time
// left. Each step comes with the seconds it is expected to take on a machine like
// ours; the pace seen over the steps already done scales them to this machine, and a
// step that lasts longer than expected slows the estimate down rather than letting
// the bar run ahead.
class PreparationEstimate {
public:
    // A step begins, `elapsedSeconds` after the preparation began.
    void stepStarted(const Preparation& step, double elapsedSeconds);

    bool hasStep() const { return m_step.steps > 0; }
    const Preparation& step() const { return m_step; }

    // The share of the whole done, 0 to 1 (never 1 before the end).
    double fraction(double elapsedSeconds) const;
    // Seconds left; none while it is too early to tell.
    std::optional<double> secondsLeft(double elapsedSeconds) const;

    // "Étape 2 sur 5 : Création des index (1 sur 9)"
    QString stepText() const;
    // "Environ 3 min restantes", "Moins d’une minute restante", or the wait for an estimate.
    static QString remainingText(std::optional<double> seconds);

private:
    // This machine's seconds per expected second, as far as seen at `elapsedSeconds`.
    double _pace(double elapsedSeconds) const;

    Preparation m_step;
    double m_stepStartedAt = 0;
    double m_pace = 1;
    bool m_paceKnown = false;
};

}  // namespace zivora
