/*
 * Draws the status bar itself. On each resize, relayout() takes the panel widths and child
 * rectangles from shellgeo::statusBarLayout. paintEvent then draws the five frames, the three
 * texts and the lamp from the stored strings and colour, and the setters only store and repaint.
 * The child buttons and progress bars sit over the panels and are only shown or hidden. Their
 * clicks are passed on as signals, and a right-click or double-click over panel 2 asks for the
 * port menu.
 */
#include "statusbar.h"

#include "geometry.h"
#include "base/lang.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace {
// The bar's fixed height; each Cancel button is 4 pixels lower (19) so it fits inside.
constexpr int kBarHeight = 23;
constexpr int kLamp = 12;
constexpr int kCheckBarWidth = 100;
} // namespace

StatusBar::StatusBar(QWidget *parent) : QWidget(parent)
{
    setObjectName("StatusBar1");
    setFixedHeight(kBarHeight);
    m_sbStatus = new QPushButton(this);
    m_sbStatus->setObjectName("sbStatus");
    m_sbStatus->setFlat(true);
    m_sbStatus->setFocusPolicy(Qt::NoFocus);
    // The button has no text: being transparent, it lets the panel-0 text painted by paintEvent
    // show through while still taking the clicks.
    m_sbStatus->setStyleSheet("QPushButton { background: transparent; border: none; }");
    connect(m_sbStatus, &QPushButton::clicked, this, &StatusBar::historyToggleRequested);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName("btnCancel");
    m_cancel->setFixedSize(60, kBarHeight - 4);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &StatusBar::cancelRequested);
    m_checkProgress = new QProgressBar(this);
    m_checkProgress->setObjectName("pbCheck");
    m_checkProgress->setTextVisible(false);
    m_checkProgress->setRange(0, 100);
    m_checkProgress->hide();
    m_checkCancel = new QPushButton(this);
    m_checkCancel->setObjectName("btnCheckCancel");
    m_checkCancel->setFixedSize(60, kBarHeight - 4);
    m_checkCancel->hide();
    connect(m_checkCancel, &QPushButton::clicked, this, &StatusBar::checkCancelRequested);
}

void StatusBar::showCheckProgress(bool visible)
{
    // The text is set at each showing so it follows the current language, and the value restarts
    // at 0. raise() lifts both above the flat status button, which also covers panel 0.
    m_checkCancel->setText(tr2("Отмена", "Cancel"));
    m_checkProgress->setValue(0);
    m_checkProgress->setVisible(visible);
    m_checkCancel->setVisible(visible);
    m_checkProgress->raise();
    m_checkCancel->raise();
}

void StatusBar::setCheckProgress(int percent) { m_checkProgress->setValue(percent); }

void StatusBar::setGeneralText(const QString &text)
{
    m_texts[0] = text;
    // The tooltip carries the whole text, since paintEvent elides it to the panel's width.
    m_sbStatus->setToolTip(text);
    update();
}

void StatusBar::setLinkText(const QString &text)
{
    m_texts[1] = text;
    update();
}

void StatusBar::setPortText(const QString &text)
{
    m_texts[2] = text;
    update();
}

void StatusBar::setLamp(const QColor &color)
{
    m_lamp = color;
    update();
}

void StatusBar::showProgress(bool visible)
{
    m_cancel->setText(tr2("Отмена", "Cancel"));
    m_progress->setVisible(visible);
    m_cancel->setVisible(visible);
}

void StatusBar::setProgress(int value, int maximum)
{
    // The maximum is set before the value, so a value above the old maximum is not refused.
    m_progress->setMaximum(maximum);
    m_progress->setValue(value);
}

void StatusBar::setStatusButtonVisible(bool visible) { m_sbStatus->setVisible(visible); }

void StatusBar::relayout()
{
    // Keeps the panel widths in m_widths for painting and for hit tests.
    const auto l = shellgeo::statusBarLayout(width(), height(), m_cancel->size(), QSize(kLamp, kLamp));
    std::copy(std::begin(l.panel), std::end(l.panel), m_widths);
    m_sbStatus->setGeometry(l.button);
    m_progress->setGeometry(l.progress);
    m_cancel->setGeometry(l.cancel);
    // With panel 0 300 wide and a Cancel 60 wide: Cancel starts at x 236, and the 100-pixel bar
    // runs from 134 to 234, both vertically centred.
    const int checkRight = l.panel[0] - 4;
    m_checkCancel->move(checkRight - m_checkCancel->width(), (height() - m_checkCancel->height()) / 2);
    m_checkProgress->setGeometry(m_checkCancel->x() - kCheckBarWidth - 2, 2, kCheckBarWidth, height() - 4);
    update();
}

void StatusBar::resizeEvent(QResizeEvent *) { relayout(); }

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    int x = 0;
    // The panels are placed left to right from x 0, each as wide as m_widths gives.
    for (int i = 0; i < 5; ++i) {
        const QRect r(x, 1, m_widths[i], height() - 2);
        // The frame colour: on a dark look Mid melts into the window.
        p.setPen(palette().color(QPalette::Dark));
        // Drawn 2 pixels narrower and 1 shorter, so neighbouring frames leave a gap.
        p.drawRect(r.adjusted(0, 0, -2, -1));
        p.setPen(palette().color(QPalette::WindowText));
        // Text is drawn only in panels 0–2, and panel 1's is skipped while the download bar covers
        // it. Panel 2 is centred and the others are left-aligned, elided to the width minus 8
        // pixels of padding.
        if (i < 3 && !(i == 1 && m_progress->isVisible()))
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignVCenter | (i == 2 ? Qt::AlignHCenter : Qt::AlignLeft),
                       fontMetrics().elidedText(m_texts[i], Qt::ElideRight, r.width() - 8));
        x += m_widths[i];
    }
    // The lamp starts 3 pixels into panel 3 and is centred vertically.
    const int left = m_widths[0] + m_widths[1] + m_widths[2] + 3;
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(lamp());
    p.setPen(palette().color(QPalette::Dark)); // a black lamp stays visible on a dark look
    p.drawEllipse(QRect(left, height() / 2 - kLamp / 2, kLamp, kLamp));
}

bool StatusBar::overPortPanel(const QPoint &pos) const
{
    // Left edge inclusive, right edge exclusive: widths 300, 150 and 80 make x 450–529 the port
    // panel.
    const int left = m_widths[0] + m_widths[1];
    return pos.x() >= left && pos.x() < left + m_widths[2];
}

void StatusBar::mousePressEvent(QMouseEvent *event)
{
    // A press counts only with the right button; a double-click counts with any button. The global
    // position lets the menu open at the pointer.
    if (event->button() == Qt::RightButton && overPortPanel(event->position().toPoint()))
        Q_EMIT portMenuRequested(event->globalPosition().toPoint());
}

void StatusBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (overPortPanel(event->position().toPoint()))
        Q_EMIT portMenuRequested(event->globalPosition().toPoint());
}
