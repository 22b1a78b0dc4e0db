// Graph sets: which columns of a process a set window plots, on which value axis, in which
// colour and point style and under which title. Set N (1 … 40) is the file Config/GrSet<N>
// with the one section [GrSet<N>]; only the set configuration window writes it.
//
// Reading rules (values compared as written, case included):
// - G<i>: column i is plotted unless the value begins with "N" (missing: plotted);
// - G<i>Axis: the right axis when the value begins with "R", otherwise the left;
// - G<i>Color: red + 256 × green + 65536 × blue; a value that is not an integer within
//   0 … 16,777,215 gives the column's default colour, a missing one the automatic colour;
// - G<i>Style: a style name read by its first letters (GetPointerStyle);
// - G<i>Name: the series title; missing gives the channel's long default name;
// - values are read up to 254 characters (Title, Name), 9 (G, Axis, Style) and 19 (Color);
// - a set is configured when G1 exists and is not empty; a missing file is an unconfigured
//   set without title.
// Keys of columns the process lacks are ignored and never written. Plain functions.
#pragma once

#include "archive/procfile.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class IniFile;

namespace charts {

constexpr int kGraphSets = 40;
constexpr int kSetColumns = 256; // 32 adapters × 8 sensors

// Point styles by their index in the style chooser.
enum PointStyle { Rectangle, Circle, Triangle, Down, Cross, DiagCross, Star, Diamond, SmallDot };
constexpr int kPointStyles = 9;

QString pointStyleName(int style); // the name written to G<i>Style
// An outline in the series colour from Cross on; half-size 3 for Rectangle and Diamond, 4
// for the others (the drawn size is 2 × half-size + 1).
bool pointStyleOutlined(int style);
int pointStyleHalfSize(int style);
// The style a stored name gives, `previous` being the style of the series before (0 before
// the first): an empty name counts on from previous (Rectangle after SmallDot); otherwise
// the first letters decide, any unknown first letter giving SmallDot.
int GetPointerStyle(const QString &name, int previous);

// Colours as 0xRRGGBB.
using Rgb = unsigned;
Rgb DefaultColor(int position);
// The stored integer (low byte red) and back.
Rgb rgbOfStored(int stored);
int storedOfRgb(Rgb rgb);
// A stored colour value; nothing when it is not an integer of 0 … 16,777,215.
std::optional<Rgb> parseStoredColor(const QString &text);
// The first of red, green, yellow, blue, white, gray, fuchsia, teal, navy, maroon, lime,
// olive, purple, silver, aqua, black that is neither used nor a background; red when none is
// left.
Rgb automaticColor(const std::vector<Rgb> &used, const std::vector<Rgb> &backgrounds);

// "Mod.07, Gauge 2" / "Мод.07, Д2": the adapter byte in two hexadecimal digits.
QString GetShortDefaultName(uint8_t adapterCode, int sensor);
// The channel's name as the data table's first heading row shows it.
QString GetLongDefaultName(uint8_t adapterCode, int sensor);

QString setSection(int n); // "GrSet<n>"
// The set list's entry and the window title of set n: its title, or "Graphic Set №" /
// "Graphic set №" (the list's S is a capital) and the number.
QString setListEntry(int n, const QString &title);
QString setWindowTitle(int n, const QString &title);
// The set chosen when a window opens: a stored whole number of 1 … 40, otherwise 1.
int lastGraphSet(const QString &stored);

// A set file as read, for the first `columns` columns.
struct SetColumnKeys
{
    enum class Color { Missing, Invalid, Stored };
    bool plotted = true;
    bool right = false;
    Color colorKind = Color::Missing;
    Rgb color = 0;
    QString style;               // empty when missing or empty
    std::optional<QString> name; // nothing when missing
};
struct GraphSetFile
{
    QString title;
    bool configured = false;
    std::vector<SetColumnKeys> columns;
};
GraphSetFile readGraphSet(int n, int columns);

// One series of a set window, in set order.
struct SetSeries
{
    int channel = 0; // position among the process's active channels
    bool right = false;
    Rgb color = 0;
    int style = Diamond;
    bool outlined = false;
    int halfSize = 3;
    QString title;
};
// The series a set makes of a process's channels. backgrounds: the chart's colours the
// automatic colour must differ from.
std::vector<SetSeries> buildSetSeries(const GraphSetFile &set, const std::vector<archive::Channel> &channels,
                                      const std::vector<Rgb> &backgrounds);

// A row of the configuration window: what it shows when it opens and what it stores.
struct SetRow
{
    bool plotted = true;
    bool right = false;
    Rgb color = 0;
    int style = Rectangle;
    QString name;
};
// The rows of a set for the process's channels (at most 256): include box and axis as the
// set window plots them, colour as stored (or the default colour), style counted on over
// the rows, the name or the long default name.
// Colours, styles and plotting as the set window draws them, backgrounds as for buildSetSeries.
std::vector<SetRow> setRows(const GraphSetFile &set, const std::vector<archive::Channel> &channels,
                            const std::vector<Rgb> &backgrounds);
// Writes the title and, unless rows is null, every row's keys (a name equal to the long
// default name is deleted) in one disk write. False when the file could not be written.
bool writeGraphSet(int n, const QString &title, const std::vector<SetRow> *rows,
                   const std::vector<archive::Channel> &channels);

// Moves the sets the program's settings file still holds in sections [GrSet<n>] (with G<i>,
// G<i>Name, G<i>Axis, G<i>Color and Title, as older programs wrote them) into their files,
// erasing each section once its file is written. Both programs run it when they find the
// configuration folder missing. Returns how many sets could not be written (their sections
// stay).
int moveOldGraphSets(IniFile &main);
bool hasOldGraphSets(const IniFile &main);

// Layout of the configuration window: rows 565 × 21 at x 8, 23 pixels apart, the first 20
// below the top of the headings (which lie 40 from the top of the client area).
constexpr int kRowLeft = 8, kRowWidth = 565, kRowHeight = 21, kRowStep = 23, kHeadingsTop = 40, kFirstRow = 20;
int setRowTop(int row);
// The client height: below the last row's bottom by 10 while its top is above 501, else 500.
int setConfigClientHeight(int rows);
// Where the configuration window lands: past the right (bottom) screen edge at that edge,
// a negative coordinate at 0.
QPoint setConfigPlacement(QPoint pos, QSize window, QSize screen);

} // namespace charts
