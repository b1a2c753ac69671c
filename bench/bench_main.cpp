/*
 * Runs the selected benchmarks under one Qt application.
 */
#include <QApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    // Must come before QApplication, whose constructor reads it; a value already set wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the capture view benchmark needs widgets
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
