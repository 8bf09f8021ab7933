#pragma once

// The main of a benchmark program: the Qt application the measured code needs (a
// QCoreApplication, or a QApplication for screens), then Google Benchmark.
#include <benchmark/benchmark.h>

namespace zivora::bench {

template <typename Application>
int runBenchmarks(int argc, char** argv) {
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zivora::bench
