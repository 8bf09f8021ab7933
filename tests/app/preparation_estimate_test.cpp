// The opening screen's bar and time left while an older file is prepared.
#include "app/preparation_estimate.h"
#include "app/auth_bootstrapping_screen.h"
#include "shared_ui/progress_indicators.h"

#include <gtest/gtest.h>

#include <optional>

namespace zivora {
namespace {

Preparation step(int n, int of, double before, double seconds, double total) {
    return {n, of, QStringLiteral("Création des index (1 sur 3)"), before, seconds, total};
}

TEST(PreparationEstimateTest, TheBarAndTheTimeLeftFollowThePaceSeen) {
    struct Case {
        const char* what;
        Preparation step;
        double startedAt;  // seconds since the preparation began
        double now;
        double fraction;
        std::optional<double> left;
    };
    const Case cases[] = {
        // Too early to tell the time left; the bar starts at the step's share.
        {"at the start", step(1, 4, 0, 10, 100), 0, 1, 0.01, std::nullopt},
        // Nothing finished yet: the expected seconds as they are.
        {"first step half done", step(1, 4, 0, 10, 100), 0, 5, 0.05, 95},
        // Twice as slow as expected over the first 20 s: all the rest too.
        {"slower machine", step(2, 4, 20, 40, 100), 40, 60, 0.30, 140},
        // Faster: the rest shrinks the same way.
        {"faster machine", step(2, 4, 20, 40, 100), 10, 10, 0.20, 40},
        // A step running past what was expected stops just short of its end and
        // slows what follows by as much.
        {"step overrunning", step(2, 4, 20, 40, 100), 20, 100, 0.58, 2 * 0.05 * 40 + 2 * 40},
        // The last step, well under way.
        {"last step", step(4, 4, 90, 10, 100), 90, 95, 0.95, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreparationEstimate estimate;
        estimate.stepStarted(c.step, c.startedAt);
        EXPECT_NEAR(estimate.fraction(c.now), c.fraction, 1e-9);
        const auto left = estimate.secondsLeft(c.now);
        ASSERT_EQ(left.has_value(), c.left.has_value());
        if (left) {
            EXPECT_NEAR(*left, *c.left, 1e-9);
        }
        EXPECT_LT(estimate.fraction(c.now + 1000), 1.0);
    }
}

TEST(PreparationEstimateTest, TextsSayTheStepAndTheMinutesLeft) {
    PreparationEstimate estimate;
    EXPECT_FALSE(estimate.hasStep());
    EXPECT_EQ(estimate.fraction(10), 0);
    estimate.stepStarted(step(2, 5, 1, 1, 10), 1);
    EXPECT_EQ(estimate.stepText(), "Étape 2 sur 5 : Création des index (1 sur 3)");
    EXPECT_EQ(PreparationEstimate::remainingText(std::nullopt), "Estimation du temps restant…");
    EXPECT_EQ(PreparationEstimate::remainingText(59), "Moins d’une minute restante");
    EXPECT_EQ(PreparationEstimate::remainingText(61), "Environ 2 min restantes");
    EXPECT_EQ(PreparationEstimate::remainingText(180), "Environ 3 min restantes");
}

TEST(PreparationEstimateTest, TheOpeningScreenShowsTheBarTheStepAndTheTimeLeft) {
    AuthBootstrappingScreen screen;
    screen.resize(800, 600);
    screen.show();
    EXPECT_FALSE(screen.progressBar()->isVisible());
    screen.showPreparation(0.25, QStringLiteral("Étape 2 sur 5 : Création des index (1 sur 3)"),
                           QStringLiteral("Environ 2 min restantes"));
    EXPECT_TRUE(screen.progressBar()->isVisible());
    EXPECT_DOUBLE_EQ(screen.progressBar()->fraction(), 0.25);
    EXPECT_EQ(screen.stepLabel()->text(),
              "Étape 2 sur 5 : Création des index (1 sur 3)\nEnviron 2 min restantes");
    EXPECT_TRUE(screen.detailLabel()->isVisible());
}

}  // namespace
}  // namespace zivora
