/*
 * Puts a ChartPlot onto the clipboard, into PNG, PDF or SVG data, or onto a printer. Each output
 * holds a ChartTitle while it draws: it sets the title and the paper look, and on destruction it
 * restores the screen state and queues a replot. PixelScale sets the plot's pixel scale for one
 * drawing in the same scoped way. Exports write through QSaveFile, so a failed write leaves the
 * target as it was. Printing and page-sized PDFs go through drawChartPage, which records the plot
 * into a QPicture at a logical width and plays it scaled onto the page.
 */
#include "chartoutput.h"

#include "chartplot.h"
#include "charts/axisrules.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPicture>
#include <QPrinter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>

namespace charts {

namespace {

const QString kEmptyLine = QStringLiteral(" ");
// Around a chart on an A4 page.
constexpr double kPageMarginMm = 10;

// Reduced lines are built for the device pixels of one drawing, then for the screen again.
class PixelScale
{
public:
    // The destructor resets the scale to 1 on every way out of the scope, the early returns
    // included.
    PixelScale(ChartPlot *plot, double scale) : m_plot(plot) { plot->setPixelScale(scale); }
    ~PixelScale() { m_plot->setPixelScale(1); }

private:
    ChartPlot *m_plot;
};

// Vector devices draw the chart as paths; nothing is cached as pixmaps.
void drawVectors(ChartPlot *plot, QPaintDevice *device, int width, int height)
{
    QCPPainter painter(device);
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot->toPainter(&painter, width, height);
    painter.end();
}

} // namespace

ChartTitle::ChartTitle(ChartPlot *plot, const QString &title) : m_plot(plot)
{
    // A title of two characters or fewer is shown as the blank line.
    plot->titleElement()->setText(title.size() > 2 ? title : kEmptyLine);
    plot->setPaper(true); // copies, files and printouts are on white, whatever the look
}

ChartTitle::~ChartTitle()
{
    m_plot->setPaper(false);
    m_plot->titleElement()->setText(kEmptyLine);
    // Queued, so the screen shows the untitled chart again at the next event loop pass.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

std::unique_ptr<QCoreApplication> pictureApplication(int &argc, char **argv)
{
    // Set before the QApplication exists, because the platform plugin is chosen when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

void copyChart(ChartPlot *plot, const QString &title)
{
    const ChartTitle shown(plot, title);
    QGuiApplication::clipboard()->setImage(plot->toPixmap(plot->width(), plot->height()).toImage());
}

QString exportFilter() { return QStringLiteral("PNG|*.png|PDF|*.pdf|SVG|*.svg"); }

QString exportTarget(const QString &path)
{
    // An unknown or missing suffix gets .png appended: "chart.txt" becomes "chart.txt.png".
    return chartFormat(QFileInfo(path).suffix()) ? path : path + QStringLiteral(".png");
}

std::optional<ChartFormat> chartFormat(const QString &name)
{
    const QString kind = name.toLower();
    if (kind == QLatin1String("png"))
        return ChartFormat::Png;
    if (kind == QLatin1String("pdf"))
        return ChartFormat::Pdf;
    if (kind == QLatin1String("svg"))
        return ChartFormat::Svg;
    return std::nullopt;
}

bool exportChart(ChartPlot *plot, const QString &path, const QString &title)
{
    const QString target = exportTarget(path);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // chartFormat cannot be empty here, since exportTarget guarantees a known suffix; a failed
    // commit also discards the temporary file.
    if (!writeChart(plot, file, *chartFormat(QFileInfo(target).suffix()), title) || !file.commit()) {
        file.cancelWriting();
        return false;
    }
    return true;
}

bool writeChart(ChartPlot *plot, QIODevice &out, ChartFormat format, const QString &title, QSize picture)
{
    const ChartTitle shown(plot, title);
    const int w = plot->width();
    const int h = plot->height();
    // The default, invalid QSize means the chart's own size.
    const bool sized = picture.isValid();
    bool ok = true;
    if (format == ChartFormat::Png) {
        const PixelScale doubled(plot, 2);
        QPixmap pixmap = plot->toPixmap(w, h, 2.0);
        // A sized picture is cut from the top-left corner of the doubled pixmap when their sizes
        // differ.
        if (sized && pixmap.size() != picture)
            pixmap = pixmap.copy(QRect(QPoint(0, 0), picture));
        ok = pixmap.save(&out, "PNG");
    } else if (format == ChartFormat::Pdf) {
        QPdfWriter writer(&out);
        writer.setTitle(title);
        writer.setCreator(QGuiApplication::applicationDisplayName());
        if (sized) {
            const QMarginsF margins(kPageMarginMm, kPageMarginMm, kPageMarginMm, kPageMarginMm);
            // A4 landscape with 10 mm margins. The picture is fitted into the printable area
            // keeping its aspect, and resolution -100 lays the chart out at its on-screen width.
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, margins, QPageLayout::Millimeter));
            const QSize page = writer.pageLayout().paintRectPixels(writer.resolution()).size();
            drawChartPage(plot, writer, picture.scaled(page, Qt::KeepAspectRatio), -100, title);
        } else {
            writer.setResolution(96);
            // At 96 dpi one plot pixel is one page pixel; in points a 960-pixel-wide plot gives a
            // 720 pt page.
            writer.setPageSize(QPageSize(QSizeF(w * 72.0 / 96, h * 72.0 / 96), QPageSize::Point));
            writer.setPageMargins(QMarginsF());
            drawVectors(plot, &writer, w, h);
        }
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setTitle(title);
        if (sized) {
            // The reduction is made for the picture's pixels, which the view box halves.
            const PixelScale doubled(plot, 2);
            svg.setSize(picture);
            // Example: a 1600 × 1000 picture gets an 800 × 500 view box.
            svg.setViewBox(QRectF(0, 0, picture.width() / 2.0, picture.height() / 2.0));
            drawVectors(plot, &svg, w, h);
        } else {
            svg.setSize(QSize(w, h));
            svg.setViewBox(QRect(0, 0, w, h));
            drawVectors(plot, &svg, w, h);
        }
    }
    // A write error on a file device fails the output even when the painting reported success.
    if (const auto *file = qobject_cast<QFileDevice *>(&out))
        ok = ok && file->error() == QFileDevice::NoError;
    return ok;
}

void applyMargins(QPrinter &printer, const PrintSettings &s)
{
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF least = layout.minimumMargins();
    // A margin above 0 mm is kept but never below the printer's minimum, and 0 or less takes the
    // minimum: 3 mm against a minimum of 5 gives 5.
    const auto side = [](int mm, double min) { return mm > 0 ? std::max(double(mm), min) : min; };
    layout.setMargins(QMarginsF(side(s.left, least.left()), side(s.top, least.top()), side(s.right, least.right()),
                                side(s.bottom, least.bottom())));
    printer.setPageLayout(layout);
}

void printChart(ChartPlot *plot, QPrinter &printer, const PrintSettings &s, const QString &title)
{
    drawChartPage(plot, printer, printer.pageLayout().paintRectPixels(printer.resolution()).size(), s.resolution, title);
}

void drawChartPage(ChartPlot *plot, QPaintDevice &device, QSize page, int resolution, const QString &title)
{
    // An empty page or a plot of zero width draws nothing.
    if (page.width() <= 0 || page.height() <= 0 || plot->width() <= 0)
        return;
    const ChartTitle shown(plot, title);
    const double logicalWidth = printLogicalWidth(resolution, page.width(), plot->width());
    // Example: a page 4000 pixels wide at resolution 0 gives logical width 4000 and scale 1; at
    // -100 with an 800-pixel plot it gives scale 5, and the plot is laid out 800 wide and page
    // height ÷ 5 high.
    const double scale = page.width() / logicalWidth;
    // Laid out and recorded at the screen's resolution, then played onto the page: fonts keep
    // their size relative to the chart, which they would not if resolved at the printer's.
    QPicture picture;
    {
        // The block closes the recorder and resets the pixel scale before the picture is played.
        const PixelScale pageScale(plot, scale);
        QCPPainter recorder(&picture);
        recorder.setMode(QCPPainter::pmVectorized);
        recorder.setMode(QCPPainter::pmNoCaching);
        plot->toPainter(&recorder, int(std::lround(logicalWidth)), int(std::lround(page.height() / scale)));
    }
    // A picture plays back scaled from its resolution to the device's.
    const double played = scale * picture.logicalDpiX() / device.logicalDpiX();
    QPainter painter(&device);
    painter.scale(played, played);
    painter.drawPicture(0, 0, picture);
}

} // namespace charts
