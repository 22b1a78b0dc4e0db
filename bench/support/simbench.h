// What the benchmarks against the simulator share: the programs of this build tree, the
// start of a bench on a scenario, and the bytes that have crossed the line so far.
#pragma once

#include "harness.h"

#include <cstdio>

// The simulator and the scenarios of the tree the benchmark was built in, unless the
// environment names others.
inline void useBuildTree()
{
    if (qEnvironmentVariableIsEmpty("ZARVO_BIN"))
        qputenv("ZARVO_BIN", ZARVO_BIN_DIR);
    if (qEnvironmentVariableIsEmpty("ZARVO_SOURCE"))
        qputenv("ZARVO_SOURCE", ZARVO_SOURCE_DIR);
}

// The simulator on the scenario with the link open on it; says why not on standard error.
inline bool openBench(Bench &b, const char *benchmark, const QString &scenario, const QStringList &simOptions = {})
{
    if (b.open(scenario, simOptions))
        return true;
    std::fprintf(stderr, "%s: cannot start the simulator with %s\n", benchmark, qPrintable(scenario));
    return false;
}

// Request and reply bytes so far, as the simulator counts them: on a real port both take
// line time.
inline double bytesOnLine(Bench &b)
{
    const QJsonObject s = b.sim.state();
    return s["bytesIn"].toDouble() + s["bytesOut"].toDouble();
}
