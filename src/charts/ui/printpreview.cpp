/*
 * Prints charts through a ChartPrinter. chartPrinter() returns the one installed by
 * setChartPrinter, or a default that shows PrintPreviewDialog modally. The dialog keeps a
 * high-resolution landscape QPrinter and has the preview draw each page through the caller's
 * render function. Page margins and the detail slider are written back into the caller's
 * PrintSettings, so they persist after the dialog closes.
 */
#include "printpreview.h"

#include "base/lang.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace charts {

namespace {

class DialogPrinter : public ChartPrinter
{
public:
    void preview(PrintSettings &settings, const Render &render) override
    {
        PrintPreviewDialog dialog(settings, render, QApplication::activeWindow());
        dialog.exec();
    }
};

// Not owned: setChartPrinter only stores the pointer, so the caller must keep the printer alive
// while it is installed, and passing nullptr restores the dialog.
ChartPrinter *g_printer = nullptr;

} // namespace

ChartPrinter &chartPrinter()
{
    static DialogPrinter dialog;
    return g_printer ? *g_printer : dialog;
}

void setChartPrinter(ChartPrinter *printer) { g_printer = printer; }

// m_settings refers to the caller's settings, so the margins and the detail set here outlive the
// dialog.
PrintPreviewDialog::PrintPreviewDialog(PrintSettings &settings, ChartPrinter::Render render, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_render(std::move(render)),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("PrintPreview"));
    setWindowTitle(appTitle());
    m_printer->setPageOrientation(QPageLayout::Landscape);
    applyMargins(*m_printer, m_settings);

    m_preview = new QPrintPreviewWidget(m_printer.get(), this);
    // The preview asks for pages again on every updatePreview, and those pages reflect the current
    // settings.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter *printer) { m_render(*printer, m_settings); });

    auto *setup = new QPushButton(tr2("Параметры страницы...", "Page setup..."), this);
    setup->setObjectName(QStringLiteral("btnPageSetup"));
    connect(setup, &QPushButton::clicked, this, &PrintPreviewDialog::pageSetup);
    auto *detailLabel = new QLabel(tr2("Детализация", "Detail"), this);
    m_detail = new QSlider(Qt::Horizontal, this);
    m_detail->setObjectName(QStringLiteral("sldDetail"));
    m_detail->setRange(-100, 0);
    // Slider range −100 to 0. A stored value outside it is clamped: 20 shows as 0, and −150 as
    // −100.
    m_detail->setValue(std::clamp(m_settings.resolution, -100, 0));
    m_detail->setMinimumWidth(120);
    connect(m_detail, &QSlider::valueChanged, this, [this](int value) {
        m_settings.resolution = value;
        m_preview->updatePreview();
    });
    auto *printButton = new QPushButton(tr2("Печать...", "Print..."), this);
    printButton->setObjectName(QStringLiteral("btnPrint"));
    connect(printButton, &QPushButton::clicked, this, &PrintPreviewDialog::print);
    auto *close = new QPushButton(tr2("Закрыть", "Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *bar = new QHBoxLayout;
    bar->addWidget(setup);
    bar->addSpacing(12);
    bar->addWidget(detailLabel);
    bar->addWidget(m_detail);
    bar->addSpacing(12);
    bar->addWidget(printButton);
    bar->addStretch(1);
    bar->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_preview, 1);
    resize(900, 700);
}

PrintPreviewDialog::~PrintPreviewDialog() = default;

// Reads the printer's margins in millimetres, rounded to whole numbers: 12.7 becomes 13.
void PrintPreviewDialog::readMargins()
{
    QPageLayout layout = m_printer->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF m = layout.margins();
    m_settings.left = int(std::lround(m.left()));
    m_settings.top = int(std::lround(m.top()));
    m_settings.right = int(std::lround(m.right()));
    m_settings.bottom = int(std::lround(m.bottom()));
}

// A cancelled page setup leaves the margins and the preview as they were.
void PrintPreviewDialog::pageSetup()
{
    QPageSetupDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    readMargins();
    m_preview->updatePreview();
}

// Margins changed in the print dialog are read back before printing. The printed pages come
// through the same render function as the preview.
void PrintPreviewDialog::print()
{
    QPrintDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    readMargins();
    m_preview->print();
}

} // namespace charts
