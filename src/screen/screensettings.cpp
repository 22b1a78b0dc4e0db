/*
 * Holds the rules for the screenshot window's settings in one section of the main settings file.
 * Readers turn stored text into values and fall back to defaults on bad input, and the store
 * functions write back in the form those readers expect. Colours pass between QRgb, the stored
 * 0x00BBGGRR integer and the colour chooser's 0xRRGGBB. layoutFor maps the screen family, the zoom
 * and the firmware date to one of the window's layouts.
 */
#include "screen/screensettings.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/programsettings.h"

namespace screen {

namespace {
const QString kSection = QLatin1String(settings::program::Screenshot);
constexpr int kDefaultSeriesInterval = 60;

using settings::yesNo;
} // namespace

// Jpeg leaves the switch and reaches the final return, so any value other than Bmp or Png gives
// ".jpg".
QString extension(FileType type)
{
    switch (type) {
    case FileType::Bmp: return QStringLiteral(".bmp");
    case FileType::Png: return QStringLiteral(".png");
    case FileType::Jpeg: break;
    }
    return QStringLiteral(".jpg");
}

QString fileFilter(FileType type)
{
    switch (type) {
    case FileType::Bmp: return tr2("bmp-файлы (*.bmp)|*.bmp", "bmp-files (*.bmp)|*.bmp");
    case FileType::Png: return tr2("png-файлы (*.png)|*.png", "png-files (*.png)|*.png");
    case FileType::Jpeg: break;
    }
    return tr2("jpg-файлы (*.jpg)|*.jpg", "jpg-files (*.jpg)|*.jpg");
}

// Only the first four characters count and the match is case-sensitive: ".bmpx" reads as Bmp,
// while ".BMP" and an empty value read as Jpeg.
FileType fileTypeFromSetting(const QString &text)
{
    const QString head = text.left(4);
    if (head == QLatin1String(".bmp"))
        return FileType::Bmp;
    if (head == QLatin1String(".png"))
        return FileType::Png;
    return FileType::Jpeg;
}

// Alpha is dropped and red goes to the low byte. For the default ink 0xFF1F2C25, 31 | 44 << 8 | 37
// << 16 gives 2436127, the stored default.
unsigned settingFromColor(QRgb c) { return unsigned(qRed(c)) | unsigned(qGreen(c)) << 8 | unsigned(qBlue(c)) << 16; }

QRgb colorFromSetting(const QString &text, QRgb def)
{
    bool ok = false;
    // Parsing as a 64-bit integer lets negative and oversized numbers fail the range check instead
    // of wrapping. Empty or non-numeric text gives !ok and so def.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0 || v > 0xFFFFFF)
        return def;
    // qRgb makes the result opaque, so a stored colour always reads back with alpha 0xFF.
    return qRgb(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF));
}

// QRgb is 0xAARRGGBB, so masking off alpha leaves the chooser's 0xRRGGBB, and fromRgbValue puts
// opaque alpha back.
unsigned rgbValue(QRgb c) { return c & 0xFFFFFFu; }
QRgb fromRgbValue(unsigned rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

ScreenshotSettings ScreenshotSettings::read(const IniFile &ini)
{
    ScreenshotSettings s;
    // Only a value starting with an upper-case 'Y' counts as yes. def is used only when the key is
    // absent.
    auto yes = [&](const settings::Key &key, const char *def) {
        return ini.readString(kSection, key.name(), QString::fromLatin1(def)).startsWith('Y');
    };
    s.doubleSize = yes(settings::program::ScreenDouble, "N");
    s.autoInc = settings::get(ini, settings::program::ScreenAutoInc);
    // s.ink and s.background still hold their defaults here, so an invalid stored colour keeps the
    // default.
    s.ink = colorFromSetting(ini.readString(kSection, settings::program::ScreenPenColor.name()), s.ink);
    s.background = colorFromSetting(ini.readString(kSection, settings::program::ScreenBackgroundColor.name()), s.background);
    s.fileType = fileTypeFromSetting(ini.readString(kSection, settings::program::ScreenFileType.name(), QStringLiteral(".jpg")));
    s.autoCopy = yes(settings::program::ScreenAutoCopy, "Y");
    s.autoSave = yes(settings::program::ScreenAutoSave, "Y");
    s.lastReadPath = ini.readString(kSection, settings::program::ScreenLastReadPath.name());
    // A missing, non-numeric or out-of-range interval becomes 60 seconds.
    s.seriesInterval = seriesIntervalFrom(ini.readString(kSection, settings::program::ScreenSeriesInterval.name())).value_or(kDefaultSeriesInterval);
    return s;
}

void storeDouble(IniFile &ini, bool on) { ini.writeString(kSection, settings::program::ScreenDouble.name(), yesNo(on)); }
void storeAutoInc(IniFile &ini, bool on) { settings::set(ini, settings::program::ScreenAutoInc, on); }
// Stored as the decimal of 0x00BBGGRR, the form colorFromSetting reads back.
void storeInk(IniFile &ini, QRgb c) { ini.writeString(kSection, settings::program::ScreenPenColor.name(), QString::number(settingFromColor(c))); }
void storeBackground(IniFile &ini, QRgb c)
{
    ini.writeString(kSection, settings::program::ScreenBackgroundColor.name(), QString::number(settingFromColor(c)));
}
void storeFileType(IniFile &ini, FileType type) { ini.writeString(kSection, settings::program::ScreenFileType.name(), extension(type)); }
void storeAutoCopy(IniFile &ini, bool on) { ini.writeString(kSection, settings::program::ScreenAutoCopy.name(), yesNo(on)); }
void storeAutoSave(IniFile &ini, bool on) { ini.writeString(kSection, settings::program::ScreenAutoSave.name(), yesNo(on)); }
void storeLastReadPath(IniFile &ini, const QString &folder) { ini.writeString(kSection, settings::program::ScreenLastReadPath.name(), folder); }
void storeSeriesInterval(IniFile &ini, int seconds)
{
    ini.writeInteger(kSection, settings::program::ScreenSeriesInterval.name(), seconds);
}

std::optional<int> seriesIntervalFrom(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // The limits are inclusive: "5" and "86400" pass, "4" gives nullopt, and " 30 " is trimmed to
    // 30.
    if (!ok || v < ScreenshotSettings::kMinSeriesInterval || v > ScreenshotSettings::kMaxSeriesInterval)
        return std::nullopt;
    return v;
}

Layout layoutFor(proto::Family family, bool twice, int firmwareDate)
{
    Layout l;
    l.twice = twice;
    // TFT layouts never show the keypad or the colour buttons: number 5 with width 284 at single
    // size, or 6 with width 524 at double size.
    if (family == proto::Family::TFT) {
        l.tft = true;
        l.number = twice ? 6 : 5;
        l.clientWidth = twice ? 524 : 284;
        l.colorButtons = false;
        return l;
    }
    // Only LCD qualifies, and only with a date strictly above 6772, so family None or a date of 0
    // never shows the keypad.
    l.keypad = family == proto::Family::LCD && firmwareDate > kKeypadFirmwareDate;
    static const int widths[2][2] = {{230, 400}, {320, 420}}; // [twice][keypad]
    // LCD numbers run 1 (single), 2 (single with keypad), 3 (double) and 4 (double with keypad).
    // For example, double size with keypad gives 1 + 1 + 2 = 4 and widths[1][1] = 420.
    l.number = 1 + (l.keypad ? 1 : 0) + (twice ? 2 : 0);
    l.clientWidth = widths[twice][l.keypad];
    return l;
}

} // namespace screen
