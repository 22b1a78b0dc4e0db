/*
 * Builds a fixed grid of nine rows, each a sample of a point style and its label, with a Cancel
 * button under them. A click on a sample or a label ends the dialog with kPicked plus that row's
 * index. Cancel ends it with kCancelled, and the close box with kClosed. choose() goes through
 * runModal, so a test can play the dialog through a hook.
 */
#include "pointstylechoice.h"

#include "modal.h"
#include "stylesample.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/lang.h"
#include "charts/grset.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace {

const TextPair kTitle{"Выбор вида точек графика", "Selection of the points of the graph"};
const TextPair kCancel{"Отмена", "Cancel"};
// Indexed by style, in the same order as the samples FormCreate creates.
const TextPair kRows[charts::kPointStyles] = {
    {"Квадраты", "Rectangles"},
    {"Круги", "Circles"},
    {"Треугольники вверх", "Up triangles"},
    {"Треугольники вниз", "Down triangles"},
    {"Крестики вертикальные", "Vertical crosses"},
    {"Крестики диагональные", "Diagonal crosses"},
    {"Звездочки", "Stars"},
    {"Ромбы", "Diamonds"},
    {"Без точек", "No dots"},
};

// Samples 33 × 17 and labels 200 wide, one row every 22 pixels.
constexpr int kSampleWidth = 33, kSampleHeight = 17, kLabelWidth = 200, kRowStep = 22, kMargin = 8;

} // namespace

int TfrmPointStyleChoice::choose(QWidget *parent)
{
    TfrmPointStyleChoice chooser(parent);
    return charts::runModal(chooser);
}

TfrmPointStyleChoice::TfrmPointStyleChoice(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPointStyleChoice"));
    // Asks Windows for a border that cannot be resized; setFixedSize below sets the size itself.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    FormCreate();
}

void TfrmPointStyleChoice::FormCreate()
{
    guarded(failureText("frmPointStyleChoice::FormCreate"), [&] {
        for (int i = 0; i < charts::kPointStyles; ++i) {
            // Each row is 22 pixels below the last: row index 2 starts at y = 8 + 44 = 52.
            const int y = kMargin + i * kRowStep;
            auto *sample = new charts::PointStyleSample(i, QColor(), this);
            sample->setObjectName(QStringLiteral("Chart%1").arg(i + 1));
            sample->setGeometry(kMargin, y, kSampleWidth, kSampleHeight);
            // A click on a sample ends the dialog with 10 plus the style index: style 0 gives 10,
            // style 8 gives 18.
            connect(sample, &charts::PointStyleSample::clicked, this, [this, i] { done(kPicked + i); });
            auto *label = new QLabel(this);
            label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
            label->setGeometry(kMargin * 2 + kSampleWidth, y, kLabelWidth, kSampleHeight);
            label->setCursor(Qt::PointingHandCursor);
            // QLabel has no clicked signal, so eventFilter catches releases on the labels.
            label->installEventFilter(this);
            m_samples[i] = sample;
            m_labels[i] = label;
        }
        m_cancel = new QPushButton(this);
        m_cancel->setObjectName(QStringLiteral("btnCancel"));
        // With auto-default off, pressing Enter does not trigger Cancel.
        m_cancel->setAutoDefault(false);
        connect(m_cancel, &QPushButton::clicked, this, [this] { done(kCancelled); });
        setTexts();
        // The width is 24 + 33 + 200 = 257 and the button's top is 8 + 9 × 22 + 8 = 214, so the
        // height is 222 plus the button's height.
        const int width = kMargin * 3 + kSampleWidth + kLabelWidth;
        const int buttonTop = kMargin + charts::kPointStyles * kRowStep + kMargin;
        const int buttonWidth = std::max(90, m_cancel->sizeHint().width());
        m_cancel->setGeometry(width - kMargin - buttonWidth, buttonTop, buttonWidth, m_cancel->sizeHint().height());
        setFixedSize(width, buttonTop + m_cancel->height() + kMargin);
        // Centres the dialog on the primary screen's available area. With no screen it stays where
        // it is.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width / 2, height() / 2));
    });
}

void TfrmPointStyleChoice::setTexts()
{
    setWindowTitle(kTitle.text());
    for (int i = 0; i < charts::kPointStyles; ++i)
        m_labels[i]->setText(kRows[i].text());
    m_cancel->setText(kCancel.text());
}

bool TfrmPointStyleChoice::eventFilter(QObject *watched, QEvent *event)
{
    // Only a release of the left button on one of the labels counts as a pick. Every other event
    // goes on to QDialog.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        for (int i = 0; i < charts::kPointStyles; ++i)
            if (watched == m_labels[i]) {
                done(kPicked + i);
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

void TfrmPointStyleChoice::closeEvent(QCloseEvent *event)
{
    // Gives the close box its own result, 2, instead of QDialog's Rejected, 0.
    done(kClosed);
    event->accept();
}
