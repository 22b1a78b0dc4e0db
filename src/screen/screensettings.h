// The screenshot window's settings in section [Screenshot] of the main settings file, with the
// rules they are read by, and the window's layouts. No widgets.
//
// Colours are stored as the integer 0x00BBGGRR (red in the low byte); a value that is not a
// whole number within 0 ... 0xFFFFFF reads as the default.
#pragma once

#include "link/protocol.h"
#include "screen/screenimage.h"

#include <QRgb>
#include <QString>
#include <optional>

class IniFile;

namespace screen {

enum class FileType { Bmp, Jpeg, Png };
// ".bmp", ".jpg", ".png"
QString extension(FileType type);
// The save dialog's filter: "bmp-files (*.bmp)|*.bmp" in the current language.
QString fileFilter(FileType type);
// The stored word: ".bmp" and ".png" by their first four characters, anything else JPEG.
FileType fileTypeFromSetting(const QString &text);

unsigned settingFromColor(QRgb color);               // 0x00BBGGRR
QRgb colorFromSetting(const QString &text, QRgb def); // def when not a colour
// The colour chooser's form (0xRRGGBB) and back.
unsigned rgbValue(QRgb color);
QRgb fromRgbValue(unsigned rgb);

struct ScreenshotSettings
{
    bool doubleSize = false;
    bool autoInc = false;
    QRgb ink = kDefaultInk;               // stored 2436127
    QRgb background = kDefaultBackground; // stored 15395553
    FileType fileType = FileType::Jpeg;
    bool autoCopy = true;
    bool autoSave = true;
    QString lastReadPath; // as stored; empty when none
    int seriesInterval = 60;

    static constexpr int kMinSeriesInterval = 5;
    static constexpr int kMaxSeriesInterval = 86400;

    static ScreenshotSettings read(const IniFile &ini);
};

// Writers of single keys, in the words the reading rules expect.
void storeDouble(IniFile &ini, bool on);
void storeAutoInc(IniFile &ini, bool on);
void storeInk(IniFile &ini, QRgb color);
void storeBackground(IniFile &ini, QRgb color);
void storeFileType(IniFile &ini, FileType type);
void storeAutoCopy(IniFile &ini, bool on);
void storeAutoSave(IniFile &ini, bool on);
void storeLastReadPath(IniFile &ini, const QString &folder);
void storeSeriesInterval(IniFile &ini, int seconds);
// A series interval as typed: a whole number of seconds within the limits, or nothing.
std::optional<int> seriesIntervalFrom(const QString &text);

// The window's six layouts by the family and firmware of the image shown and the zoom.
struct Layout
{
    int number = 1;        // 1 ... 6
    int clientWidth = 230;
    bool tft = false;
    bool twice = false;
    bool keypad = false;
    bool colorButtons = true;
};
// An LCD registrar whose packed firmware date is above this has the remote keypad.
constexpr int kKeypadFirmwareDate = 6772; // 2013-03-20
// family None chooses as LCD with older firmware.
Layout layoutFor(proto::Family family, bool twice, int firmwareDate);

} // namespace screen
