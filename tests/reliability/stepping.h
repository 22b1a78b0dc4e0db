// Every write of a zarvo-cli command failed in turn: the command runs again and again with
// the write-failure library preloaded, the N-th write under the program folder failing for
// N = 1, 2, 3, ... until a run completes without reaching the failure. After each run a
// check says what was wrong; the test asserts on it, the benchmark counts it.
#pragma once

#include "harness.h"

#include <functional>

struct WriteStep
{
    int n = 0;
    QString failedCall, failedPath; // empty when the run completed without the failure (or kill)
    CliRun run;
};

struct Stepping
{
    QStringList args;                 // the command, without --dir
    QString errnoName = "EIO";        // EIO or ENOSPC
    QString from = "/Data/";          // counting starts at the first write whose path has this
    bool kill = false;                // the N-th write raises SIGKILL instead of failing
    std::function<void()> prepare;    // lays the folder before each run
    // What is wrong after the run (empty: nothing); called for every run, the last included.
    std::function<QString(const WriteStep &)> check;
    int maxSteps = 2000;
};

struct SteppingResult
{
    int steps = 0;        // runs with a failure injected
    bool completed = false;
    QStringList faults;   // "N=<n> <call> <path>: <what>"
};

SteppingResult stepWrites(const TempFolder &t, const Stepping &s);

// The checks every failed command must pass: a non-zero exit with one line on standard error
// that names the file whose write failed (or a run that recovered, exit 0), and an archive
// that kept what was there before (keptWhatWasThere; leftovers allowed after exit 0). Empty
// when all holds.
QString failedRunReport(const TempFolder &t, const WriteStep &step, const FolderFiles &before);
// The check of one stepped zarvo-cli download from the folder state `before`: a run that
// got through made the archive equal to the registrar; a failed one passed failedRunReport,
// and a clean download after it completes the archive. Empty when all holds.
QString downloadStepFault(const TempFolder &t, Simulator &sim, const WriteStep &step, const FolderFiles &before);

// The check of one zarvo-cli download killed at its N-th write: what was there is kept (the
// interrupted download's leftovers aside), and the next download completes the archive.
QString killStepFault(const TempFolder &t, Simulator &sim, const WriteStep &step, const FolderFiles &before);

