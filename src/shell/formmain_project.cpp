// Main window: the process list, project files (the import and export of one process). The
// list is read, and projects imported and exported, on jobs, so a long archive or a large
// project never stops the window; what the user is asked is asked here, between jobs.
#include "formmain.h"

#include "archive/procfile.h"
#include "archive/archive.h"
#include "archive/projectfile.h"
#include "base/inifile.h"
#include "base/job.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/programsettings.h"
#include "base/prompter.h"
#include "base/refreshsignals.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalBlocker>

namespace {

QString filter()
{
    return tr2("Проекты ЗАРВО (*.zrv4)|*.zrv4|Все файлы (*.*)|*.*", "ZARVO Projects (*.zrv4)|*.zrv4|All Files (*.*)|*.*");
}

QString cantCreate() { return archive::projectCantCreateText(); }
QString damaged() { return archive::projectDamagedText(); }

// A remembered folder, or the program folder when it is empty or gone; ends with '/'.
QString rememberedFolder(const IniFile &ini, const settings::Text &key)
{
    QString folder = settings::get(ini, key);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = paths::programFolder();
    return folder.endsWith('/') ? folder : folder + '/';
}

void warn(const QString &text) { prompter().ask(Prompter::Exclamation, text, Prompter::Ok, Prompter::Ok); }

// An import's result, and the question the archive asked on the job (replace a longer process).
struct ImportOutcome
{
    archive::ProjectResult result;
    std::optional<DeferredQuestion::Question> question;
};

} // namespace

void TForm1::ListBoxChoiceProcFill()
{
    if (m_listJob) {
        m_listAgain = true;
        return;
    }
    m_listJob = Job::start(
        this, [data = paths::dataFolder()](JobControl &) { return archive::Archive(data).list(); },
        [this](const archive::ProcessList &list) {
            m_listJob = nullptr;
            fillProcessList(list);
            if (std::exchange(m_listAgain, false))
                ListBoxChoiceProcFill();
        });
}

void TForm1::fillProcessList(const archive::ProcessList &list)
{
    const int remembered = selectedIndex();
    const QString shown = selectedFileName();
    // A rebuild that found what is listed already (this program's own commits echo in the
    // folder) leaves the lines alone: refilling ten thousand of them is not free.
    bool same = list.fileNames == m_fileNames && ListBoxChoiceProc->count() == list.labels.size();
    for (int i = 0; same && i < list.labels.size(); ++i)
        same = ListBoxChoiceProc->item(i)->text() == list.labels[i];
    m_fileNames = list.fileNames;
    const QSignalBlocker block(ListBoxChoiceProc);
    if (!same) {
        ListBoxChoiceProc->clear();
        ListBoxChoiceProc->addItems(list.labels);
    }
    ListBoxChoiceProc->setCurrentRow(archive::selectionAfterRebuild(remembered, int(m_fileNames.size())));
    // The table follows the selection once the list is read: a refresh asked before would fill
    // whatever the old list selected, a process that may be gone. A process replaced in place
    // (an import) is read again on the archive's event for its pair.
    if (selectedFileName() != shown)
        raiseTableRefresh();
}

void TForm1::AOpenExecute()
{
    const QString folder = rememberedFolder(*m_ini, settings::program::LastReadPath);
    const QStringList found = QDir(folder).entryList({QStringLiteral("*.zrv4")}, QDir::Files, QDir::Name);
    const QString preset = found.isEmpty() ? folder : folder + found.first();
    QString path;
    for (;;) {
        path = prompter().openFileName(tr2("Открыть файл...", "Open file..."), filter(), preset);
        if (path.isEmpty())
            return;
        settings::set(*m_ini, settings::program::LastReadPath, QFileInfo(path).absolutePath() + '/');
        if (QFileInfo(path).isReadable() && QFileInfo(path).isFile())
            break;
    }
    importProjectFile(path);
}

void TForm1::importProjectFile(const QString &path)
{
    if (m_projectJob) {
        m_importsWaiting << path;
        return;
    }
    SetStatusBarGeneral(tr2("Открытие файла ", "Opening File ") + QStringLiteral(" \"") + path + '"');
    importProject(path, false);
}

void TForm1::importProject(const QString &path, bool replaceLonger)
{
    m_projectJob = Job::start(
        this,
        [data = paths::dataFolder(), path, replaceLonger](JobControl &) {
            const DeferredQuestion deferred;
            ImportOutcome out{archive::Archive(data).import(path, replaceLonger), {}};
            out.question = deferred.question();
            return out;
        },
        [this, path](const ImportOutcome &out) {
            m_projectJob = nullptr;
            const archive::ProjectResult &r = out.result;
            // Asked with the archive's lock let go; a Yes imports again, replacing whatever is there then.
            if (r.status == archive::ProjectStatus::Kept && out.question
                && prompter().ask(out.question->icon, out.question->text, out.question->buttons,
                                  out.question->defaultButton)
                       == Prompter::Yes) {
                importProject(path, true);
                return;
            }
            const QString fileName = QFileInfo(path).fileName();
            bool changed = true;
            switch (r.status) {
            case archive::ProjectStatus::Ok: break;
            case archive::ProjectStatus::Kept: changed = false; break; // the user chose to keep the longer process
            case archive::ProjectStatus::Damaged:
            case archive::ProjectStatus::CannotOpen:
                warn(damaged() + QStringLiteral(": ") + fileName);
                changed = false;
                break;
            case archive::ProjectStatus::ShortRead: warn(damaged() + fileName); break;
            case archive::ProjectStatus::Busy:
                warn(archive::archiveBusyText(r.path));
                changed = false;
                break;
            default: warn(cantCreate() + QStringLiteral(": ") + r.path); break;
            }
            if (changed)
                ListBoxChoiceProcFill();
            nextImport();
        });
}

void TForm1::nextImport()
{
    if (!m_importsWaiting.isEmpty())
        importProjectFile(m_importsWaiting.takeFirst());
}

void TForm1::ASaveExecute()
{
    const QString name = selectedFileName();
    if (m_fileNames.isEmpty() || name.isEmpty() || m_projectJob)
        return;
    const QString iniPath = paths::dataFolder() + name;
    for (const QString &p : {iniPath, archive::readingsPath(iniPath)})
        if (!QFileInfo(p).isReadable()) {
            warn(archive::cantReadDataText() + p);
            return;
        }
    const QString folder = rememberedFolder(*m_ini, settings::program::LastSavePath);
    saveProject(iniPath, folder + QFileInfo(name).completeBaseName() + QStringLiteral(".zrv4"));
}

void TForm1::saveProject(const QString &iniPath, const QString &preset)
{
    const QString path = prompter().saveFileName(tr2("Сохранить процесс как...", "Save process as..."), filter(), preset);
    if (path.isEmpty())
        return;
    settings::set(*m_ini, settings::program::LastSavePath, QFileInfo(path).absolutePath() + '/');
    SetStatusBarGeneral(tr2("Сохранение файла \"", "Saving file \"") + path + '"');
    m_projectJob = Job::start(
        this, [iniPath, path](JobControl &) { return archive::exportProject(iniPath, path); },
        [this, iniPath, preset, path](const archive::ProjectResult &r) {
            m_projectJob = nullptr;
            switch (r.status) {
            case archive::ProjectStatus::Ok: break;
            case archive::ProjectStatus::CannotCreate:
                if (prompter().ask(Prompter::Exclamation, cantCreate(),
                                   Prompter::Abort | Prompter::Retry | Prompter::Ignore, Prompter::Retry)
                    == Prompter::Retry) {
                    saveProject(iniPath, preset);
                    if (m_projectJob)
                        return;
                }
                break;
            case archive::ProjectStatus::CannotOpen:
            case archive::ProjectStatus::ShortRead:
            case archive::ProjectStatus::TooLarge: warn(archive::cantReadDataText() + r.path); break;
            default: warn(cantCreate() + QStringLiteral(": ") + path); break;
            }
            nextImport();
        });
}
