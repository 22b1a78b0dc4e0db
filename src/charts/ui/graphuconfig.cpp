/*
 * A dialog for editing a graph set: a title field, then one row per channel with an include box, a
 * left or right axis choice, a colour swatch, a point-style sample and a name. The constructor
 * builds the rows, and setTexts then sizes and places them to fit the texts of the current
 * language. After that the constructor sizes the scrolling content and fixes the dialog's size.
 * Colours live in m_colors, which the swatches read each time they paint. The caller reads back
 * title() and rows(). The Close button and closing the window both end with Yes, Enter with Ok and
 * Escape with Cancel.
 */
#include "graphuconfig.h"

#include "pointstylechoice.h"
#include "stylesample.h"
#include "base/failuretexts.h"
#include "base/guarded.h"
#include "base/lang.h"
#include "base/prompter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

const TextPair kClose{"Закрыть и перестроить", "Close and Rebuild"};
const TextPair kLeft{"Левая", "Left"};
const TextPair kRight{"Правая", "Right"};
// The columns move right when the texts of the sensor and axis columns need more room.
enum class Moves { Never, WithAxis, WithSwatch };
struct Heading
{
    int x;
    TextPair text;
    Moves moves;
};
// The x values are positions for the standard widths; setTexts adds the shifts to them.
const Heading kHeadings[] = {{32, {"Датчик", "Gauge"}, Moves::Never},
                             {136, {"Ось графика", "Axis"}, Moves::WithAxis},
                             {240, {"Цвет графика", "Graph color"}, Moves::WithSwatch},
                             {328, {"Точки", "Points"}, Moves::WithSwatch},
                             {376, {"Название", "Name"}, Moves::WithSwatch}};

// The dialog's fixed width, scroll bar included.
constexpr int kWidth = 600;
// The window is at least 132 high: its client area with a title bar of about 32.
constexpr int kLeastClient = 100;
// One wheel notch moves the rows this far.
constexpr int kWheelStep = 8;
// Places in a row: include box, the two axis choices, swatch, sample, name (x, width).
constexpr int kIncludeX = 8, kIncludeW = 80, kLeftX = 104, kLeftW = 57, kRightX = 160, kRightW = 65, kSwatchX = 248,
              kSwatchW = 33, kSampleX = 320, kSampleW = 33, kSampleH = 17, kNameX = 365, kNameW = 193;

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; for example, 0x1E90FF gives (30,
// 144, 255).
QColor qcolor(charts::Rgb c) { return QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)); }

// A colour swatch that reports clicks.
class Swatch : public QWidget
{
public:
    // The colour is fetched through the callback on every paint, so changing m_colors and calling
    // update() is enough to repaint it.
    Swatch(QWidget *parent, std::function<charts::Rgb()> color, std::function<void()> clicked)
        : QWidget(parent), m_color(std::move(color)), m_clicked(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The fill is inset by one pixel inside a one-pixel border; the border rect is cut by one
        // because drawRect reaches one pixel past the rect's width and height.
        p.fillRect(rect().adjusted(1, 1, -1, -1), qcolor(m_color()));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // It fires only when the release lands inside the swatch, so dragging off cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
            m_clicked();
    }

private:
    std::function<charts::Rgb()> m_color;
    std::function<void()> m_clicked;
};

} // namespace

// The rows are built before setTexts, because setTexts sizes them. The content is as tall as the
// last row's bottom plus 10, or the client height if that is larger. The scroll bar is shown only
// when the content is taller than the client area.
TfrmGraphUConfig::TfrmGraphUConfig(int setNumber, const charts::GraphSetFile &set,
                                   const std::vector<archive::Channel> &channels,
                                   const std::vector<charts::Rgb> &backgrounds, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGraphUConfig"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport's wheel events go to eventFilter.
    m_scroll->viewport()->installEventFilter(this);
    m_content = new QWidget;
    EditHeader1 = new QLineEdit(m_content);
    EditHeader1->setObjectName(QStringLiteral("EditHeader1"));
    EditHeader1->setGeometry(charts::kRowLeft, 8, 360, 23);
    EditHeader1->setText(set.title);
    btnClose = new QPushButton(m_content);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(Yes); });
    for (int i = 0; i < int(std::size(kHeadings)); ++i)
        m_headings << new QLabel(m_content);
    buildRows(set, channels, backgrounds);
    setTexts(setNumber, set.title);

    const int client = std::max(clientHeight(), kLeastClient);
    const int contentHeight = std::max(client, charts::setRowTop(std::max(0, rowCount() - 1)) + charts::kRowHeight + 10);
    // The content is as wide as the dialog minus the scroll bar's width, so the rows fit whether
    // or not the bar is shown.
    m_content->resize(kWidth - m_scroll->verticalScrollBar()->sizeHint().width(), contentHeight);
    m_scroll->setWidget(m_content);
    m_scroll->setVerticalScrollBarPolicy(contentHeight > client ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroll->setGeometry(0, 0, kWidth, client);
    setFixedSize(kWidth, client);
}

void TfrmGraphUConfig::setTexts(int setNumber, const QString &title)
{
    setWindowTitle(charts::setWindowTitle(setNumber, title)); // the set window's own caption
    btnClose->setText(kClose.text());
    // The button is at least 170 wide, and wider when its text needs it.
    btnClose->setGeometry(charts::kRowLeft + 380, 6, std::max(170, btnClose->sizeHint().width()), 27);
    for (int i = 0; i < m_headings.size(); ++i) {
        auto *label = static_cast<QLabel *>(m_headings[i]);
        label->setText(kHeadings[i].text.text());
        label->adjustSize();
    }
    for (const Row &r : m_rows) {
        r.left->setText(kLeft.text());
        r.right->setText(kRight.text());
    }

    // The include box and the two axis choices are as wide as their texts in this language;
    // what stands to their right moves over by as much, and the name field gives the room back.
    int includeW = kIncludeW + 16, leftW = kLeftW, rightW = kRightW;
    for (const Row &r : m_rows) {
        includeW = std::max(includeW, r.include->sizeHint().width());
        leftW = std::max(leftW, r.left->sizeHint().width());
        rightW = std::max(rightW, r.right->sizeHint().width());
    }
    const int leftX = kIncludeX + includeW, rightX = leftX + (kRightX - kLeftX) + (leftW - kLeftW);
    const int axisShift = leftX - kLeftX, shift = rightX + rightW - (kRightX + kRightW);
    for (int i = 0; i < m_headings.size(); ++i) {
        const Heading &h = kHeadings[i];
        m_headings[i]->move(h.x + (h.moves == Moves::WithSwatch ? shift : h.moves == Moves::WithAxis ? axisShift : 0),
                            charts::kHeadingsTop);
    }
    for (const Row &r : m_rows) {
        r.include->setGeometry(kIncludeX, 0, includeW, charts::kRowHeight);
        r.left->setGeometry(leftX, 0, leftW, charts::kRowHeight);
        r.right->setGeometry(rightX, 0, rightW, charts::kRowHeight);
        r.swatch->setGeometry(kSwatchX + shift, 2, kSwatchW, charts::kRowHeight - 4);
        r.sample->setGeometry(kSampleX + shift, (charts::kRowHeight - kSampleH) / 2, kSampleW, kSampleH);
        // Shrinking the name by shift keeps its right edge at 558 however far the columns move.
        r.name->setGeometry(kNameX + shift, 0, kNameW - shift, charts::kRowHeight);
    }
}

void TfrmGraphUConfig::buildRows(const charts::GraphSetFile &set, const std::vector<archive::Channel> &channels,
                                 const std::vector<charts::Rgb> &backgrounds)
{
    // The rows are matched to channels by index.
    const std::vector<charts::SetRow> rows = charts::setRows(set, channels, backgrounds);
    m_rows.reserve(rows.size());
    m_colors.reserve(rows.size());
    for (int c = 0; c < int(rows.size()); ++c) {
        const charts::SetRow &data = rows[size_t(c)];
        const archive::Channel &channel = channels[size_t(c)];
        Row r{};
        r.panel = new QWidget(m_content);
        r.panel->setGeometry(charts::kRowLeft, charts::setRowTop(c), charts::kRowWidth, charts::kRowHeight);
        r.include = new QCheckBox(charts::GetShortDefaultName(channel.adapterCode, channel.sensor), r.panel);
        r.include->setChecked(data.plotted);
        // The two choices of a row exclude each other: they share the row as parent.
        r.left = new QRadioButton(r.panel);
        r.right = new QRadioButton(r.panel);
        (data.right ? r.right : r.left)->setChecked(true);
        m_colors.push_back(data.color);
        // The swatch and sample callbacks hold the row index c, and the colour is read from
        // m_colors by that index each time.
        r.swatch = new Swatch(r.panel, [this, c] { return m_colors[size_t(c)]; }, [this, c] { chooseColor(c); });
        r.sample = new charts::PointStyleSample(data.style, qcolor(data.color), r.panel);
        connect(r.sample, &charts::PointStyleSample::clicked, this, [this, c] { Chart1Click(c); });
        r.name = new QLineEdit(data.name, r.panel);
        m_rows.push_back(r);
    }
}

int TfrmGraphUConfig::clientHeight() const { return charts::setConfigClientHeight(rowCount()); }

QString TfrmGraphUConfig::title() const { return EditHeader1->text(); }

std::vector<charts::SetRow> TfrmGraphUConfig::rows() const
{
    std::vector<charts::SetRow> out;
    for (size_t c = 0; c < m_rows.size(); ++c) {
        const Row &r = m_rows[c];
        // Right is true unless Left is checked. The colour comes from m_colors, not from the
        // sample.
        out.push_back({r.include->isChecked(), !r.left->isChecked(), m_colors[c], r.sample->style(), r.name->text()});
    }
    return out;
}

void TfrmGraphUConfig::chooseColor(int c)
{
    if (const std::optional<unsigned> chosen = prompter().chooseColor(m_colors[size_t(c)])) {
        // The mask keeps only the 24 colour bits that qcolor reads.
        m_colors[size_t(c)] = *chosen & 0xFFFFFF;
        m_rows[size_t(c)].swatch->update(); // the sample keeps the colour it was drawn with
    }
}

void TfrmGraphUConfig::Chart1Click(int c)
{
    guarded(failureText("frmGraphUConfig::Chart1Click"), [&] {
        const int r = TfrmPointStyleChoice::choose(this);
        // choose returns kPicked plus a style index; any other result leaves the style unchanged.
        // For example, kPicked + 2 selects style 2.
        if (r >= TfrmPointStyleChoice::kPicked && r < TfrmPointStyleChoice::kPicked + charts::kPointStyles)
            m_rows[size_t(c)].sample->setStyle(r - TfrmPointStyleChoice::kPicked);
    });
}

void TfrmGraphUConfig::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    // Enter ends with Ok and Escape with Cancel; all other keys go to QDialog.
    case Qt::Key_Enter: done(Ok); return;
    case Qt::Key_Escape: done(Cancel); return;
    default: QDialog::keyPressEvent(event);
    }
}

void TfrmGraphUConfig::closeEvent(QCloseEvent *event)
{
    // Closing the window ends with Yes, the same as the Close button.
    done(Yes);
    event->accept();
}

bool TfrmGraphUConfig::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport's wheel events are always consumed, but they scroll only while the bar is
    // shown. A 120-unit notch moves 8 pixels, and upward turns lower the value; deltas under 120
    // scroll nothing.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        if (m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) {
            const int notches = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120;
            bar->setValue(bar->value() - notches * kWheelStep);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
