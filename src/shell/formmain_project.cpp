// Main window: project files, the import and export of one process.
#include "formmain.h"

#include "archive/procfile.h"
#include "archive/archive.h"
#include "archive/projectfile.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString filter()
{
    return tr2("Проекты ЗАРВО (*.zrv4)|*.zrv4|Все файлы (*.*)|*.*", "ZARVO Projects (*.zrv4)|*.zrv4|All Files (*.*)|*.*");
}

QString cantCreate() { return archive::projectCantCreateText(); }
QString damaged() { return archive::projectDamagedText(); }
QString cantRead() { return archive::projectCantReadText(); }

// A remembered folder, or the program folder when it is empty or gone; ends with '/'.
QString rememberedFolder(const IniFile &ini, const char *key)
{
    QString folder = ini.readString(QStringLiteral("Config"), QString::fromLatin1(key));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = paths::programFolder();
    return folder.endsWith('/') ? folder : folder + '/';
}

void warn(const QString &text) { prompter().ask(Prompter::Exclamation, text, Prompter::Ok, Prompter::Ok); }

} // namespace

void TForm1::AOpenExecute()
{
    const QString folder = rememberedFolder(*m_ini, "LastReadPath");
    const QStringList found = QDir(folder).entryList({QStringLiteral("*.zrv4")}, QDir::Files, QDir::Name);
    const QString preset = found.isEmpty() ? folder : folder + found.first();
    QString path;
    for (;;) {
        path = prompter().openFileName(tr2("Открыть файл...", "Open file..."), filter(), preset);
        if (path.isEmpty())
            return;
        m_ini->writeString("Config", "LastReadPath", QFileInfo(path).absolutePath() + '/');
        if (QFileInfo(path).isReadable() && QFileInfo(path).isFile())
            break;
    }
    importProjectFile(path);
}

void TForm1::importProjectFile(const QString &path)
{
    SetStatusBarGeneral(tr2("Открытие файла ", "Opening File ") + QStringLiteral(" \"") + path + '"');
    const archive::ProjectResult r = archive::Archive(paths::dataFolder()).import(path);
    const QString fileName = QFileInfo(path).fileName();
    switch (r.status) {
    case archive::ProjectStatus::Ok: break;
    case archive::ProjectStatus::Kept: return; // the user chose to keep the longer process
    case archive::ProjectStatus::Damaged:
    case archive::ProjectStatus::CannotOpen: warn(damaged() + QStringLiteral(": ") + fileName); return;
    case archive::ProjectStatus::ShortRead: warn(damaged() + fileName); break;
    case archive::ProjectStatus::Busy: warn(archive::archiveBusyText(r.path)); return;
    default: warn(cantCreate() + QStringLiteral(": ") + r.path); break;
    }
    ListBoxChoiceProcFill();
    raiseTableRefresh();
}

void TForm1::ASaveExecute()
{
    const QString name = selectedFileName();
    if (m_fileNames.isEmpty() || name.isEmpty())
        return;
    const QString iniPath = paths::dataFolder() + name;
    for (const QString &p : {iniPath, archive::readingsPath(iniPath)})
        if (!QFileInfo(p).isReadable()) {
            warn(cantRead() + p);
            return;
        }
    const QString folder = rememberedFolder(*m_ini, "LastSavePath");
    const QString preset = folder + QFileInfo(name).completeBaseName() + QStringLiteral(".zrv4");
    for (;;) {
        const QString path = prompter().saveFileName(tr2("Сохранить процесс как...", "Save process as..."), filter(), preset);
        if (path.isEmpty())
            return;
        m_ini->writeString("Config", "LastSavePath", QFileInfo(path).absolutePath() + '/');
        SetStatusBarGeneral(tr2("Сохранение файла \"", "Saving file \"") + path + '"');
        const archive::ProjectResult r = archive::exportProject(iniPath, path);
        switch (r.status) {
        case archive::ProjectStatus::Ok: return;
        case archive::ProjectStatus::CannotCreate:
            if (prompter().ask(Prompter::Exclamation, cantCreate(), Prompter::Abort | Prompter::Retry | Prompter::Ignore,
                               Prompter::Retry)
                == Prompter::Retry)
                continue;
            return;
        case archive::ProjectStatus::CannotOpen:
        case archive::ProjectStatus::ShortRead:
        case archive::ProjectStatus::TooLarge: warn(cantRead() + r.path); return;
        default: warn(cantCreate() + QStringLiteral(": ") + path); return;
        }
    }
}
