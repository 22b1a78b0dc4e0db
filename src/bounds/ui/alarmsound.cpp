/*
 * Plays the warning WAV through a QSoundEffect built on first use, unless setAlarmSound has
 * installed another player. Before the effect is made, the file must exist, open, carry a
 * RIFF/WAVE header, and an audio output must be present. Any failure sets a flag that stays set,
 * so later plays return at once and only the first failure posts a status message. play() starts a
 * ready effect or marks the play queued, and the statusChanged handler starts the queued play once
 * loading ends or fails the player on an error.
 */
#include "alarmsound.h"

#include "base/generalstatus.h"
#include "base/lang.h"
#include "base/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

// Set by setAlarmSound and not owned; while non-null it is returned instead of the real player.
AlarmSound *s_installed = nullptr;

class EffectSound : public AlarmSound
{
public:
    explicit EffectSound(QString path) : m_path(std::move(path)) {}

    void play() override
    {
        if (m_failed)
            return;
        // A failed load has set m_failed, so later calls stop at the check above.
        if (!m_effect && !load())
            return;
        if (m_effect->isPlaying() || m_queued)
            return; // a burst of rows sounds once
        // While the source is still loading, the play is left to the statusChanged handler set up
        // in load.
        if (m_effect->status() == QSoundEffect::Ready)
            m_effect->play();
        else
            m_queued = true; // plays when loaded
    }

private:
    bool load()
    {
        QFile file(m_path);
        if (!file.exists())
            return fail(tr2(": файл не найден", ": the file does not exist"));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral(": ") + file.errorString());
        const QByteArray head = file.read(12);
        // A WAV file starts with "RIFF", a four-byte size and "WAVE"; a shorter or different head
        // is refused before the player sees the file.
        if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
            return fail(tr2(": это не файл WAV", ": not a WAV file"));
        if (QMediaDevices::audioOutputs().isEmpty())
            return fail(tr2(": нет звукового устройства", ": no audio output"));
        m_effect = std::make_unique<QSoundEffect>();
        // The effect itself is the connection's context, so the handler goes with m_effect, which
        // this object owns.
        QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, m_effect.get(), [this] {
            if (m_effect->status() == QSoundEffect::Error) {
                m_queued = false;
                fail(tr2(": проигрыватель не принял файл", ": the player refused the file"));
            } else if (m_effect->status() == QSoundEffect::Ready && m_queued) {
                m_queued = false;
                m_effect->play();
            }
        });
        m_effect->setSource(QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath()));
        // setSource can report an error through the handler at once; returning !m_failed then
        // stops this first play.
        return !m_failed;
    }

    // Only the first failure posts a message, whatever number of plays follow. It always returns
    // false so callers can return its result.
    bool fail(const QString &reason)
    {
        if (!m_failed)
            status::general(tr2("Не удается воспроизвести звук ", "Can't play the sound ") + m_path + reason);
        m_failed = true;
        return false;
    }

    QString m_path;
    std::unique_ptr<QSoundEffect> m_effect;
    bool m_failed = false;
    bool m_queued = false;
};

} // namespace

QString alarmSoundPath()
{
    const QString own = paths::programFolder() + QStringLiteral("Alarm.wav");
    if (QFileInfo::exists(own))
        return own;
    // Beside the program in the build tree, in the shared data folder when installed.
    const QString bin = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(bin + QStringLiteral("/../share/zarvo/Alarm.wav"));
    // The installed copy is used only when none lies beside the binary. When neither exists, the
    // path beside the binary is returned and the first play reports it missing.
    if (!QFileInfo::exists(bin + QStringLiteral("/Alarm.wav")) && QFileInfo::exists(installed))
        return installed;
    return bin + QStringLiteral("/Alarm.wav");
}

std::unique_ptr<AlarmSound> makeEffectSound(const QString &path) { return std::make_unique<EffectSound>(path); }

AlarmSound &alarmSound()
{
    // An installed player wins even after the real one has been created.
    if (s_installed)
        return *s_installed;
    // Never destroyed: a media object must not outlive the application object's teardown.
    static AlarmSound *real = makeEffectSound(alarmSoundPath()).release();
    return *real;
}

void setAlarmSound(AlarmSound *s) { s_installed = s; }
