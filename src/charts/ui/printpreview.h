// Printing a chart: a preview of our own around QPrintPreviewWidget (page setup with paper,
// orientation and margins; the detail of the printout; the printer choice), behind a small
// interface so that tests stand in for the dialog. UI thread.
#pragma once

#include "charts/draw/chartoutput.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QSlider;

namespace charts {

class ChartPrinter
{
public:
    using Render = std::function<void(QPrinter &, const PrintSettings &)>;
    virtual ~ChartPrinter() = default;
    // Shows what render draws with settings; the user may change the settings and print.
    // Returns when closed, with the settings as the user left them.
    virtual void preview(PrintSettings &settings, const Render &render) = 0;
};

// The preview dialog unless a stand-in was installed.
ChartPrinter &chartPrinter();
void setChartPrinter(ChartPrinter *printer); // not owned; nullptr restores the dialog

class PrintPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    PrintPreviewDialog(PrintSettings &settings, ChartPrinter::Render render, QWidget *parent = nullptr);
    ~PrintPreviewDialog() override;

private:
    void pageSetup();
    void print();
    void readMargins();

    PrintSettings &m_settings;
    ChartPrinter::Render m_render;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget *m_preview = nullptr;
    QSlider *m_detail = nullptr;
};

} // namespace charts
