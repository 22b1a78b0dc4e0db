/*
 * Reads, builds, writes and moves graph-set files and holds the style, colour, name and layout
 * helpers they share. readGraphSet turns one set file into a GraphSetFile of raw keys.
 * buildSetSeries then derives the series the chart draws, and setRows derives the rows the
 * configuration window shows, both with the same colour and style rules. writeGraphSet stores rows
 * back in one batched write. moveOldGraphSets copies sets still held in the main settings file
 * into their own files and erases each section only after its file is committed.
 */
#include "grset.h"
#include "chartkeys.h"

#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "measure/aliases.h"

#include <algorithm>

namespace charts {

namespace {

// Longest values read, as the set window reads them.
constexpr int kTextLength = 254;
constexpr int kWordLength = 9;
constexpr int kColorLength = 19;
// Upper bound of a 24-bit colour; it is also the mask rgbOfStored applies to the stored integer.
constexpr Rgb kLargestColor = 0xFFFFFF;

// Ordered as the PointStyle enum, so a style's index picks its name; pointStyleName writes these
// and GetPointerStyle reads them back by their first letters.
const char *const kStyleNames[kPointStyles] = {"Rectangle", "Circle", "Triangle", "Down",    "Cross",
                                               "DiagCross", "Star",   "Diamond",  "SmallDot"};

// Packs 0xRRGGBB, e.g. rgb(255, 128, 0) = 0xFF8000.
constexpr Rgb rgb(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }

// Indexed by column position (column i uses i − 1); DefaultColor gives red past the 17th entry.
const Rgb kDefaultColors[] = {rgb(255, 0, 0),     rgb(0, 128, 0),   rgb(0, 0, 255),   rgb(255, 128, 0),
                              rgb(255, 0, 255),   rgb(0, 128, 255), rgb(255, 128, 255), rgb(0, 0, 0),
                              rgb(0, 255, 0),     rgb(0, 255, 255), rgb(255, 0, 255), rgb(128, 0, 0),
                              rgb(0, 0, 128),     rgb(128, 128, 0), rgb(128, 0, 128), rgb(0, 128, 128),
                              rgb(255, 255, 0)};

// red, green, yellow, blue, white, gray, fuchsia, teal, navy, maroon, lime, olive, purple,
// silver, aqua, black
const Rgb kAutomaticColors[] = {rgb(255, 0, 0),   rgb(0, 128, 0),     rgb(255, 255, 0), rgb(0, 0, 255),
                                rgb(255, 255, 255), rgb(128, 128, 128), rgb(255, 0, 255), rgb(0, 128, 128),
                                rgb(0, 0, 128),   rgb(128, 0, 0),     rgb(0, 255, 0),   rgb(128, 128, 0),
                                rgb(128, 0, 128), rgb(192, 192, 192), rgb(0, 255, 255), rgb(0, 0, 0)};

// A null QChar past the end, so a short name such as "C" compares unequal and takes the other
// branch instead of reading out of range.
QChar letter(const QString &s, int i) { return i < s.size() ? s.at(i) : QChar(); }

} // namespace

QString pointStyleName(int style)
{
    // The clamp makes an out-of-range style write the name of Rectangle or SmallDot.
    return QLatin1String(kStyleNames[std::clamp(style, 0, kPointStyles - 1)]);
}

// Relies on enum order: Cross, DiagCross, Star, Diamond and SmallDot are outlined.
bool pointStyleOutlined(int style) { return style >= Cross; }

int pointStyleHalfSize(int style) { return style == Rectangle || style == Diamond ? 3 : 4; }

int GetPointerStyle(const QString &name, int previous)
{
    // Counting on, e.g. previous Triangle (2) gives Down (3), and previous SmallDot wraps to
    // Rectangle.
    if (name.isEmpty())
        return previous >= SmallDot ? Rectangle : previous + 1;
    switch (name.at(0).unicode()) {
    // "Circle" is told from "Cross" by its second letter.
    case 'C': return letter(name, 1) == QLatin1Char('i') ? Circle : Cross;
    case 'D':
        if (letter(name, 1) == QLatin1Char('o'))
            return Down;
        // Fourth letter: "Diamond" has 'm' and "DiagCross" has 'g'.
        return letter(name, 3) == QLatin1Char('m') ? Diamond : DiagCross;
    case 'R': return Rectangle;
    // "SmallDot" has 'm' second and "Star" has 't'.
    case 'S': return letter(name, 1) == QLatin1Char('m') ? SmallDot : Star;
    case 'T': return Triangle;
    // Comparisons are case-sensitive, so a lower-case or unknown first letter gives SmallDot.
    default: return SmallDot;
    }
}

Rgb DefaultColor(int position)
{
    constexpr int n = int(std::size(kDefaultColors));
    return position >= 0 && position < n ? kDefaultColors[position] : rgb(255, 0, 0);
}

Rgb rgbOfStored(int stored)
{
    // The low byte is red, e.g. stored 255 gives 0xFF0000 and 65280 gives 0x00FF00; the mask drops
    // any bits above 24, so −1 gives 0xFFFFFF.
    const unsigned v = unsigned(stored) & kLargestColor;
    return rgb(v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF);
}

// Swaps the red and blue bytes and keeps green, e.g. 0xFF8000 gives 0x0080FF = 33023.
int storedOfRgb(Rgb c) { return int((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16); }

std::optional<Rgb> parseStoredColor(const QString &text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    // The range is checked on the 64-bit value before narrowing to int; surrounding spaces are
    // accepted because of the trim.
    if (!ok || v < 0 || v > qlonglong(kLargestColor))
        return std::nullopt;
    return rgbOfStored(int(v));
}

Rgb automaticColor(const std::vector<Rgb> &used, const std::vector<Rgb> &backgrounds)
{
    const auto has = [](const std::vector<Rgb> &list, Rgb c) { return std::find(list.begin(), list.end(), c) != list.end(); };
    for (Rgb c : kAutomaticColors)
        if (!has(used, c) && !has(backgrounds, c))
            return c;
    // Once all 16 automatic colours are used or are backgrounds, every further column gets red.
    return rgb(255, 0, 0);
}

QString GetShortDefaultName(uint8_t adapterCode, int sensor)
{
    // The sensor counts from 0 and is shown from 1; the adapter byte is padded to two hex digits
    // and upper-cased.
    return tr2("Мод.", "Mod.") + QStringLiteral("%1").arg(unsigned(adapterCode), 2, 16, QLatin1Char('0')).toUpper()
        + QStringLiteral(", ") + tr2("Д", "Gauge ") + QString::number(sensor + 1);
}

QString GetLongDefaultName(uint8_t adapterCode, int sensor) { return measure::GetGaugeDisplayName(adapterCode, sensor); }

QString setSection(int n) { return QString::fromLatin1(settings::graphset::Section).arg(n); }

QString setListEntry(int n, const QString &title)
{
    return title.isEmpty() ? tr2("Набор графиков №", "Graphic Set №") + QString::number(n) : title;
}

QString setWindowTitle(int n, const QString &title)
{
    return title.isEmpty() ? tr2("Набор графиков №", "Graphic set №") + QString::number(n) : title;
}

int lastGraphSet(const QString &stored)
{
    const std::optional<int> n = storedWholeNumber(stored);
    // Anything that is not a whole number in 1 … kGraphSets falls back to set 1.
    return n && *n >= 1 && *n <= kGraphSets ? *n : 1;
}

GraphSetFile readGraphSet(int n, int columns)
{
    GraphSetFile set;
    const IniFile ini(paths::graphSetFile(n));
    const QString section = setSection(n);
    // Each value is cut to the length the set window reads.
    const auto read = [&](const QString &k, int length) { return ini.readString(section, k).left(length); };
    set.title = read(settings::graphset::Title.name(), kTextLength);
    // Only G1 decides; a set whose G1 is empty counts as unconfigured even if other keys exist.
    set.configured = !read(settings::graphset::Plotted.name(1), kWordLength).isEmpty();
    // A negative count gives no columns, and a count above kSetColumns is cut to kSetColumns.
    columns = std::clamp(columns, 0, kSetColumns);
    set.columns.resize(size_t(columns));
    for (int i = 1; i <= columns; ++i) {
        SetColumnKeys &c = set.columns[size_t(i - 1)];
        // A missing key reads as empty, which does not start with 'N', so the column is plotted;
        // "no" in lower case is plotted too.
        c.plotted = !read(settings::graphset::Plotted.name(i), kWordLength).startsWith(QLatin1Char('N'));
        c.right = read(settings::graphset::Axis.name(i), kWordLength).startsWith(QLatin1Char('R'));
        // Telling a missing key from a present one matters: missing leaves Color::Missing for the
        // automatic colour later, while a present but empty or non-numeric value becomes Invalid
        // with the column's default colour.
        if (ini.valueExists(section, settings::graphset::Color.name(i))) {
            const std::optional<Rgb> color = parseStoredColor(read(settings::graphset::Color.name(i), kColorLength));
            c.colorKind = color ? SetColumnKeys::Color::Stored : SetColumnKeys::Color::Invalid;
            c.color = color.value_or(DefaultColor(i - 1));
        }
        c.style = read(settings::graphset::Style.name(i), kWordLength);
        // Only a present key sets name, so an existing empty name gives an empty title rather than
        // the default name.
        if (ini.valueExists(section, settings::graphset::Name.name(i)))
            c.name = read(settings::graphset::Name.name(i), kTextLength);
    }
    return set;
}

std::vector<SetSeries> buildSetSeries(const GraphSetFile &set, const std::vector<archive::Channel> &channels,
                                      const std::vector<Rgb> &backgrounds)
{
    std::vector<SetSeries> out;
    std::vector<Rgb> used;
    const int count = std::min(int(channels.size()), kSetColumns);
    int previous = Rectangle;
    for (int c = 0; c < count; ++c) {
        const archive::Channel &channel = channels[size_t(c)];
        SetSeries s;
        s.channel = c;
        const SetColumnKeys *keys = set.configured && c < int(set.columns.size()) ? &set.columns[size_t(c)] : nullptr;
        if (set.configured && !keys)
            break; // the set was read for fewer columns
        if (keys) {
            // A skipped column neither enters `used` nor changes `previous`.
            if (!keys->plotted)
                continue;
            s.right = keys->right;
            // An Invalid colour keeps the default colour readGraphSet already put in keys->color.
            s.color = keys->colorKind == SetColumnKeys::Color::Missing ? automaticColor(used, backgrounds) : keys->color;
            // For a first series with an empty style, previous Rectangle gives Circle.
            s.style = GetPointerStyle(keys->style, previous);
            s.outlined = pointStyleOutlined(s.style);
            s.halfSize = pointStyleHalfSize(s.style);
            s.title = keys->name ? *keys->name : GetLongDefaultName(channel.adapterCode, channel.sensor);
            previous = s.style;
        } else {
            s.color = automaticColor(used, backgrounds);
            s.title = GetLongDefaultName(channel.adapterCode, channel.sensor);
        }
        // Each taken colour is excluded from the automatic colours of the series after it.
        used.push_back(s.color);
        out.push_back(s);
    }
    return out;
}

std::vector<SetRow> setRows(const GraphSetFile &set, const std::vector<archive::Channel> &channels,
                            const std::vector<Rgb> &backgrounds)
{
    // The colours and styles the chart draws (buildSetSeries): a missing colour is the
    // automatic one after the colours of the plotted columns before it, and a set never
    // configured plots every column in diamonds of automatic colours.
    std::vector<SetRow> rows;
    std::vector<Rgb> used;
    // A configured set is also limited to the columns it was read for, so the indexing at 367
    // stays in range.
    const int count = std::min({int(channels.size()), kSetColumns, set.configured ? int(set.columns.size()) : kSetColumns});
    int previous = Rectangle;
    for (int c = 0; c < count; ++c) {
        const SetColumnKeys *keys = set.configured ? &set.columns[size_t(c)] : nullptr;
        const archive::Channel &channel = channels[size_t(c)];
        SetRow r;
        if (keys) {
            r.plotted = keys->plotted;
            r.right = keys->right;
            r.color = keys->colorKind == SetColumnKeys::Color::Missing ? automaticColor(used, backgrounds) : keys->color;
            r.style = GetPointerStyle(keys->style, previous);
            // Here `previous` advances on every row, plotted or not.
            previous = r.style;
            r.name = keys->name ? *keys->name : GetLongDefaultName(channel.adapterCode, channel.sensor);
        } else {
            r.color = automaticColor(used, backgrounds);
            r.style = Diamond;
            r.name = GetLongDefaultName(channel.adapterCode, channel.sensor);
        }
        // Only plotted rows reserve their colour, as buildSetSeries skips unplotted columns.
        if (r.plotted)
            used.push_back(r.color);
        rows.push_back(r);
    }
    return rows;
}

bool writeGraphSet(int n, const QString &title, const std::vector<SetRow> *rows,
                   const std::vector<archive::Channel> &channels)
{
    IniFile ini(paths::graphSetFile(n));
    // Writes are gathered in the batch, and commit performs the single disk write whose success is
    // returned.
    IniFile::Batch batch(ini);
    const QString section = setSection(n);
    ini.writeString(section, settings::graphset::Title.name(), title);
    // With null rows, only the title is written and the column keys stay as stored.
    if (rows) {
        // Rows past the process's channels are never written.
        const int count = std::min({int(rows->size()), int(channels.size()), kSetColumns});
        for (int c = 0; c < count; ++c) {
            const SetRow &r = (*rows)[size_t(c)];
            const int i = c + 1;
            ini.writeString(section, settings::graphset::Plotted.name(i), settings::yesNo(r.plotted));
            ini.writeString(section, settings::graphset::Axis.name(i), QLatin1String(r.right ? settings::graphset::AxisRight : settings::graphset::AxisLeft));
            ini.writeInteger(section, settings::graphset::Color.name(i), storedOfRgb(r.color));
            ini.writeString(section, settings::graphset::Style.name(i), pointStyleName(r.style));
            const archive::Channel &channel = channels[size_t(c)];
            // Deleting a name equal to the default makes the read fall back to the channel's long
            // default name again.
            if (r.name == GetLongDefaultName(channel.adapterCode, channel.sensor))
                ini.deleteKey(section, settings::graphset::Name.name(i));
            else
                ini.writeString(section, settings::graphset::Name.name(i), r.name);
        }
    }
    return batch.commit();
}

namespace {
bool oldGraphSetAt(const IniFile &main, int n)
{
    const QString section = setSection(n);
    // A section counts as an old set when its Title or G1 is not empty.
    return !main.readString(section, settings::graphset::Title.name()).isEmpty()
        || !main.readString(section, settings::graphset::Plotted.name(1)).isEmpty();
}
} // namespace

bool hasOldGraphSets(const IniFile &main)
{
    for (int i = 1; i <= kGraphSets; ++i)
        if (oldGraphSetAt(main, i))
            return true;
    return false;
}

int moveOldGraphSets(IniFile &main)
{
    using namespace settings::graphset;
    int failed = 0;
    for (int i = 1; i <= kGraphSets; ++i) {
        const QString section = setSection(i);
        if (!oldGraphSetAt(main, i))
            continue;
        IniFile set(paths::graphSetFile(i));
        {
            IniFile::Batch batch(set);
            const QString title = main.readString(section, Title.name());
            if (!title.isEmpty())
                set.writeString(section, Title.name(), title);
            for (int j = 1; j <= kSetColumns; ++j)
                for (const settings::Key *k : {&Plotted, &Name, &Axis, &Color}) {
                    const QString value = main.readString(section, k->name(j));
                    // Empty values are not copied and read as missing in the new file.
                    if (!value.isEmpty())
                        set.writeString(section, k->name(j), value);
                }
            if (!batch.commit()) {
                ++failed;
                // Skipping the erase keeps the section, so hasOldGraphSets still finds it and a
                // later run can retry.
                continue; // keep the old section: nothing is lost
            }
        }
        // Reached only after the set file was committed.
        main.eraseSection(section);
    }
    return failed;
}

// Row 0 lies at 60 and row 2 at 40 + 20 + 46 = 106.
int setRowTop(int row) { return kHeadingsTop + kFirstRow + kRowStep * row; }

int setConfigClientHeight(int rows)
{
    if (rows <= 0)
        return setRowTop(0);
    const int top = setRowTop(rows - 1);
    // Row r's top is 60 + 23r, so 20 rows give a last top of 497 and a height of 528, while 21
    // rows give a last top of 520 and a height of 500.
    return top < 501 ? top + kRowHeight + 10 : 500;
}

QPoint setConfigPlacement(QPoint pos, QSize window, QSize screen)
{
    // edge moves a coordinate back so the window ends at the screen edge, e.g. screen width 1024,
    // window 600 and x 700 give 424; the outer max keeps it at 0 when the window is larger than
    // the screen.
    const auto edge = [](int v, int size, int room) { return v > room - size ? room - size : std::max(v, 0); };
    return {std::max(0, edge(pos.x(), window.width(), screen.width())),
            std::max(0, edge(pos.y(), window.height(), screen.height()))};
}

} // namespace charts
