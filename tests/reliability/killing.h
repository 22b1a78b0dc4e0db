// zarvo-cli download killed with SIGKILL at random moments of a paced download: plain runs
// and full re-reads (which copy every process again over its pair) in turn, the recording
// process growing between runs. After every kill what was there must be kept and zarvo-cli
// verify must find no inconsistent pair (leftovers of the interrupted download are expected); at the end a run that is let
// finish must make the archive equal to the simulator. The test runs a few kills, the soak a
// hundred per family.
#pragma once

#include "harness.h"

#include <QRandomGenerator>

struct KillResult
{
    int kills = 0;        // kills that landed while the download was running
    int midFile = 0;      // of them, with a working or aside file in Data at that moment
    int inconsistent = 0; // kills after which what was there was not kept (keptWhatWasThere)
    QStringList problems; // what broke, per kill
    QString finalDifference; // empty when the final archive equals the simulator
};

// A scenario of several processes and a recording one, sized so that at `baud` a full
// download takes a few seconds.
QByteArray killScenario(const char *family);

KillResult killDownloads(const TempFolder &t, Simulator &sim, int kills, quint32 seed);
