// A chart as a picture: on the clipboard, in a PNG, PDF or SVG file, or on a printed page,
// each with a title over the plot (a header or a window title, when longer than 2 characters)
// that is taken away again afterwards. Files go through QSaveFile, so a failure leaves no
// file. UI thread.
#pragma once

#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QCoreApplication;
class QIODevice;
class QPaintDevice;
class QPrinter;

namespace charts {

class ChartPlot;

// While alive, the chart is drawn for output: the title in its title row (when longer than 2
// characters) and the colours of paper; afterwards the row holds one empty line again and the
// chart has the colours of the look.
class ChartTitle
{
public:
    ChartTitle(ChartPlot *plot, const QString &title);
    ~ChartTitle();
    ChartTitle(const ChartTitle &) = delete;
    ChartTitle &operator=(const ChartTitle &) = delete;

private:
    ChartPlot *m_plot;
};

// The application a program that only draws charts into files runs: widgets (the chart is
// one) on the offscreen platform, so no display is needed and no window opens.
std::unique_ptr<QCoreApplication> pictureApplication(int &argc, char **argv);

// The whole chart drawn on white, as the clipboard's image.
void copyChart(ChartPlot *plot, const QString &title);

// "PNG|*.png|PDF|*.pdf|SVG|*.svg", for Prompter::saveFileName.
QString exportFilter();
// The file an export to path writes: path itself when it ends in .png, .pdf or .svg (in any
// case), otherwise path + ".png".
QString exportTarget(const QString &path);
// Writes the chart to exportTarget(path) by its extension: PNG at twice the on-screen size,
// PDF and SVG as vectors at the on-screen size. False when the file could not be written;
// no file is left then.
bool exportChart(ChartPlot *plot, const QString &path, const QString &title);

enum class ChartFormat { Png, Pdf, Svg };
// "png", "pdf" or "svg" in any case; nothing for another word.
std::optional<ChartFormat> chartFormat(const QString &name);
// Writes the chart to out. Without a picture size as exportChart writes its file; with one,
// as a picture of that many pixels of a chart laid out at half of it (rounded up): the PNG is
// the export's PNG (cut to an odd size), the SVG draws the same view in vectors at that size,
// and the PDF puts it on an A4 landscape page at the same aspect. False when out could not
// be written.
bool writeChart(ChartPlot *plot, QIODevice &out, ChartFormat format, const QString &title, QSize picture = {});

// Margins in millimetres (0: the printer's least) and the detail of a printout.
struct PrintSettings
{
    int top = 0, bottom = 0, left = 0, right = 0;
    int resolution = -100; // -100 lays the chart out as on screen, 0 at the page's pixels
};
// Applies the margins to the printer's page layout.
void applyMargins(QPrinter &printer, const PrintSettings &settings);
// Draws the chart with its title onto the printer's page: laid out at the width the
// resolution gives, then scaled to the page.
void printChart(ChartPlot *plot, QPrinter &printer, const PrintSettings &settings, const QString &title);
// The same onto a page of `page` device pixels at the top left of any paint device.
void drawChartPage(ChartPlot *plot, QPaintDevice &device, QSize page, int resolution, const QString &title);

} // namespace charts
