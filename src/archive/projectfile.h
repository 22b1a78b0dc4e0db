// Project files (*.zrv4): one process file pair packed behind a 24-byte header
// (16-byte name field "YYMMDD_HHMM" + 5 zero bytes, N1 and N2 as 32-bit little-endian
// lengths), to move processes between computers.
// Import validates everything before it writes, takes the target name only from the
// validated name field (digits and an underscore: it cannot leave the Data folder), and
// replaces the pair through working files, so a failure never leaves a broken pair where a
// good one was.
#pragma once

#include <QString>

namespace archive {

enum class ProjectStatus {
    Ok,
    Damaged,      // header, name field or lengths wrong: nothing was written
    CannotOpen,   // the source could not be opened for reading
    CannotCreate, // a target could not be created
    ShortRead,    // the source ended early while copying
    ShortWrite,   // a target could not be written completely
    TooLarge,     // a file is longer than the 32-bit length field can hold
    Busy,         // the archive's change lock stayed taken: `path` says by whom
    Kept,         // the archive's process has more readings and the user kept it
};

struct ProjectResult
{
    ProjectStatus status = ProjectStatus::Ok;
    QString path; // the file the status is about (target or source)
    QString name; // the process base name, when known
    QString detail; // what was found wrong, for Damaged
};

// Name field check: six digits, '_' and four digits.
bool isProcessBaseName(const QByteArray &field11);

// The parameters part must read as a process parameters file of the archive (the checks of
// `verify`, the name field one the process's start gives) and, when the packed parameters
// carry checksums, both parts must match them; otherwise Damaged and nothing is written.
// A process whose readings are longer than the imported ones is replaced only when
// overwriteLonger is set or the prompter's Yes/No question (default No) is answered Yes.
ProjectResult importProject(const QString &projectPath, const QString &dataFolder, bool overwriteLonger = false);
// iniPath: the process parameters file; the readings file lies beside it. The packed
// parameters get a section of checksums after the file's own bytes (the process's .ini is
// not changed; an import takes the section off again). The project file is written through
// a temporary file, so a failure keeps an older file of that name.
ProjectResult exportProject(const QString &iniPath, const QString &projectPath);

// The messages about project files in the current language, shared by the window and the
// command-line program so both say the same.
QString projectCantCreateText(); // a target could not be created or written
QString projectDamagedText();    // the project file is not readable or damaged

} // namespace archive
