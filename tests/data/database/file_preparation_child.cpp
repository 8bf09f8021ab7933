// Prepares the file given as its first argument as the opening screen does, writing
// "step <n>" to stdout, flushed, as each step starts, so that whoever kills it knows
// which step it was in.
#include "core/thread_runtime.h"
#include "data/database/file_preparation.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    zivora::setUpThreadRuntime();
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: file_preparation_child DATABASE\n");
        return 2;
    }
    zivora::prepareFileInSteps(QString::fromLocal8Bit(argv[1]),
                               [](const zivora::Preparation& step) {
                                   std::printf("step %d\n", step.step);
                                   std::fflush(stdout);
                               });
    return 0;
}
