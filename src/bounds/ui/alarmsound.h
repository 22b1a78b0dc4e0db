// The warning sound: Alarm.wav of the program folder, else the one beside the program (the
// build tree), else the installed one in <bin>/../share/zarvo.
// play() starts it without waiting; a request while it still plays (or loads) is dropped, so
// a burst of rows sounds once. A missing file, a file that is not a WAV file, a file the
// player refuses or no audio output plays nothing and posts one status message for the
// whole run ("Can't play the sound " + path + reason); never a box, never a beep.
// The player is created on first use; tests install their own. UI thread only.
#pragma once

#include <QString>
#include <memory>

class AlarmSound
{
public:
    virtual ~AlarmSound() = default;
    virtual void play() = 0;
};

// The installed player, else the real one (created on first use).
AlarmSound &alarmSound();
// Installs s (not owned); nullptr puts the real one back.
void setAlarmSound(AlarmSound *s);
// The real player on a file (tests give it their own files).
std::unique_ptr<AlarmSound> makeEffectSound(const QString &path);
// Alarm.wav of the program folder when it exists, else the default (beside the program, or
// installed in <bin>/../share/zarvo).
QString alarmSoundPath();
