// A chart as a picture: on the clipboard, in a PNG, PDF or SVG file, or on a printed page,
// each with a title over the plot (a header or a window title, when longer than 2 characters)
// that is taken away again afterwards. Files go through QSaveFile, so a failure leaves no
// file. UI thread.
#pragma once

#include <QString>

class QPaintDevice;
class QPrinter;
class QSize;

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
