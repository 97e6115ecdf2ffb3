#include <benchmark/benchmark.h>

#include "Core/CMemPool.h"
#include "Core/CString.h"

// The start-up the framework needs before anything allocates, then every
// registered benchmark.
int main(int argc, char** argv) {
    memPoolsInit();
    CString::initEmptyString();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CString::releaseEmptyString();
    return 0;
}
