#pragma once

#include <QString>

#include <functional>

namespace zivora {

// Where the preparation of a file stands, for the opening screen: the step under way
// (from 1) of how many, its name in French, and the seconds each part is expected to
// take on a machine like ours (the screen scales them by the pace it sees).
struct Preparation {
    int step = 0;
    int steps = 0;
    QString label;
    double secondsBefore = 0;  // expected for the steps already done
    double stepSeconds = 0;    // expected for this one
    double totalSeconds = 0;   // expected for all
};
// Called on the preparing thread at the start of each step.
using PreparationProgress = std::function<void(const Preparation&)>;

// AppDatabase::prepareFile, saying each step as it starts. An older build's file is
// prepared step by step, each step in its own transaction, the longest first done on
// a connection tuned for bulk work: a preparation cut short (the program killed)
// keeps the steps it finished, and the next start takes it up at the step it was in.
// Failures are only logged: the owner's own opening reports them.
void prepareFileInSteps(const QString& path, const PreparationProgress& progress) noexcept;

}  // namespace zivora
