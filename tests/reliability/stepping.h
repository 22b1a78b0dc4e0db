// Every write of a zarvo-cli command failed in turn: the command runs again and again with
// the write-failure library preloaded, the N-th write under the program folder failing for
// N = 1, 2, 3, ... until a run completes without reaching the failure. After each run a
// check says what was wrong; the test asserts on it, the benchmark counts it.
#pragma once

#include "harness.h"

#include <QMap>
#include <functional>

// The files of the program folder (Data and Config), to lay the same state before each run.
using FolderFiles = QMap<QString, QByteArray>;
FolderFiles takeFiles(const TempFolder &t);
void layFiles(const TempFolder &t, const FolderFiles &files);

struct WriteStep
{
    int n = 0;
    QString failedCall, failedPath; // empty when the run completed without the failure
    CliRun run;
};

struct Stepping
{
    QStringList args;                 // the command, without --dir
    QString errnoName = "EIO";        // EIO or ENOSPC
    QString from = "/Data/";          // counting starts at the first write whose path has this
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
// that zarvo-cli verify finds consistent. Empty when all holds.
QString failedRunReport(const TempFolder &t, const WriteStep &step);
QString verifyArchive(const TempFolder &t);
