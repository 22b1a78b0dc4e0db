// Writes small, plausible process file pairs into a Data folder: the demo's archive and the
// benchmarks' fixtures.
#pragma once
#include <QString>

namespace sample {

struct Process
{
    int year = 2023, month = 3, day = 5, hour = 14, minute = 30;
    int periodSeconds = 10;
    int points = 720;
    bool recording = false;
};

// Three adapters: temperatures, a heat flow and a humidity channel; values follow a daily
// wave with a few error readings.
bool writeProcess(const QString &dataFolder, const Process &p);
// The demo's archive: a few finished processes and one still recording.
bool writeDemoArchive(const QString &dataFolder);

} // namespace sample
