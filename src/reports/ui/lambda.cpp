/*
 * A calculator window that stays above the main window and is deleted when closed. Each edit of
 * its three fields recomputes the three result panels through thermalValues. "From the table"
 * asks, in a second dialog, for columns and rows of the process shown in the data table, then puts
 * the averages of q and ΔT into the fields, which recalculates again. Copy, and Ctrl+C where no
 * text is selected, put the inputs and results on the clipboard. The position is restored from the
 * main INI at creation and stored there at closing. Every handler runs inside guarded with its own
 * failure text.
 */
#include "lambda.h"

#include "archive/procfile.h"
#include "base/failuretexts.h"
#include "base/generalstatus.h"
#include "base/guarded.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/paths.h"
#include "base/placement.h"
#include "base/programsettings.h"
#include "measure/aliases.h"
#include "measure/datatablemodel.h"
#include "measure/readingsfile.h"
#include "measure/sensortypes.h"
#include "measure/ui/datatable.h"
#include "reports/thermalvalues.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Main INI section holding the window's stored Left and Top.
const QString kSection = QStringLiteral("FormLambda");

// A red that reads on the field's background, light or dark.
QColor alertRed(const QPalette &p)
{
    // A dark field background (lightness below 128) gets a light red, a light one a dark red.
    return p.color(QPalette::Base).lightness() < 128 ? QColor(255, 120, 120) : QColor(200, 0, 0);
}

// The columns of the shown process that the averages may use.
struct SourceColumn
{
    // Index into the model's channels, and so the value's position within each reading record.
    int channel;
    QString name;
};

// The choice of a heat flow column, an inner and an outer temperature column, and the rows.
class TfrmLambdaTable : public QDialog
{
public:
    // The outer combo starts at its second item so that inner and outer differ; fromTable opens
    // the dialog only with at least two temperature columns. Each item's data is its channel,
    // which columns() reads back.
    TfrmLambdaTable(QWidget *parent, const std::vector<SourceColumn> &heatFlows,
                    const std::vector<SourceColumn> &temperatures, qint64 selectedRows, qint64 allRows)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmLambdaTable"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(tr2("Средние значения из таблицы", "Averages from the table"));
        auto *form = new QFormLayout;
        const auto combo = [this](const char *name, const std::vector<SourceColumn> &columns, int current) {
            auto *c = new QComboBox(this);
            c->setObjectName(QString::fromLatin1(name));
            for (const SourceColumn &col : columns)
                c->addItem(col.name, col.channel);
            // A start index past the last item selects the last one.
            c->setCurrentIndex(qMin(current, c->count() - 1));
            return c;
        };
        m_heatFlow = combo("cbHeatFlow", heatFlows, 0);
        m_inner = combo("cbInner", temperatures, 0);
        m_outer = combo("cbOuter", temperatures, 1);
        form->addRow(tr2("Тепловой поток q:", "Heat flow q:"), m_heatFlow);
        form->addRow(tr2("Температура внутри:", "Inner temperature:"), m_inner);
        form->addRow(tr2("Температура снаружи:", "Outer temperature:"), m_outer);
        m_selected = new QRadioButton(tr2("Выделенные строки: ", "Selected rows: ") + QString::number(selectedRows), this);
        m_selected->setObjectName(QStringLiteral("rbSelectedRows"));
        auto *all = new QRadioButton(tr2("Все строки: ", "All rows: ") + QString::number(allRows), this);
        all->setObjectName(QStringLiteral("rbAllRows"));
        // A selection of one row is a cursor, not a choice of rows.
        m_selected->setEnabled(selectedRows > 1);
        (selectedRows > 1 ? m_selected : all)->setChecked(true);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(tr2("Готово", "OK")); // the toolkit's Russian keeps "OK"
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(m_selected);
        layout->addWidget(all);
        layout->addWidget(buttons);
    }

    reports::AverageColumns columns() const
    {
        return {m_heatFlow->currentData().toInt(), m_inner->currentData().toInt(), m_outer->currentData().toInt()};
    }
    bool selectedRowsOnly() const { return m_selected->isChecked(); }

private:
    QComboBox *m_heatFlow, *m_inner, *m_outer;
    QRadioButton *m_selected;
};

} // namespace

// The caller gets null when the guarded block does not get as far as the assignment.
TfrmLambda *TfrmLambda::open(QWidget *mainWindow, measure::DataTable *table)
{
    TfrmLambda *w = nullptr;
    guarded(failureText("Form1::ALambdaExecute"), [&] {
        w = new TfrmLambda(mainWindow, table);
        w->show();
    });
    return w;
}

// With Qt::Dialog the widget is its own window over the main window; WA_DeleteOnClose deletes it
// on close, so the pointer from open is not valid after that.
TfrmLambda::TfrmLambda(QWidget *mainWindow, measure::DataTable *table)
    : QWidget(mainWindow, Qt::Dialog), m_table(table)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmLambda"));
    FormCreate();
}

void TfrmLambda::FormCreate()
{
    setWindowTitle(tr2("Расчет тепловых величин", "Thermal values calculation"));
    // The geometry below is in fixed client pixels, so the size cannot change.
    setFixedSize(kClientWidth, kClientHeight);

    const auto label = [](QWidget *parent, const QString &text, QRect at) {
        auto *l = new QLabel(text, parent);
        l->setGeometry(at);
        return l;
    };
    const auto group = [this](const char *name, const QString &title, QRect at) {
        auto *g = new QGroupBox(title, this);
        g->setObjectName(QString::fromLatin1(name));
        g->setGeometry(at);
        return g;
    };
    QFont panelFont = font();
    panelFont.setPointSize(14);
    panelFont.setBold(true);
    const auto panel = [&](QWidget *parent, const char *name, QRect at) {
        auto *p = new QLabel(parent);
        p->setObjectName(QString::fromLatin1(name));
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        p->setAlignment(Qt::AlignCenter);
        p->setFont(panelFont);
        p->setTextInteractionFlags(Qt::TextSelectableByMouse);
        p->setGeometry(at);
        return p;
    };
    const auto edit = [this](QWidget *parent, const char *name, const char *text, QRect at) {
        auto *e = new QLineEdit(QString::fromUtf8(text), parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(at);
        // Routes the field's key presses through eventFilter, where Ctrl+C is handled.
        e->installEventFilter(this);
        // A typed point is the decimal comma, on the screen too: the first one of the field
        // becomes a comma as it is typed (a second one stays, and makes no number).
        connect(e, &QLineEdit::textEdited, this, [e](const QString &text) {
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            // "12.5" becomes "12,5"; "1,5." is left as it is. setText would move the cursor to the
            // end, so its position is put back.
            if (point < 0 || text.indexOf(QLatin1Char(',')) >= 0)
                return;
            const int cursor = e->cursorPosition();
            QString comma = text;
            comma[point] = QLatin1Char(',');
            e->setText(comma);
            e->setCursorPosition(cursor);
        });
        // textChanged also fires on setText, so averages written by fromTable recalculate too. The
        // starting texts are set before this connection, hence the explicit recalculate at the end
        // of FormCreate.
        connect(e, &QLineEdit::textChanged, this, &TfrmLambda::recalculate);
        return e;
    };

    // Inputs on the left, the three results on the right.
    QGroupBox *input = group("grpInput", tr2(" Исходные данные ", " Input data "), QRect(8, 8, 180, 150));
    label(input, QStringLiteral("q="), QRect(10, 30, 30, 24));
    label(input, QStringLiteral("ΔT="), QRect(10, 64, 30, 24));
    label(input, QStringLiteral("h="), QRect(10, 98, 30, 24));
    EditQ = edit(input, "EditQ", "104,5", QRect(42, 30, 80, 24));
    EditdT = edit(input, "EditdT", "16,0", QRect(42, 64, 80, 24));
    EditH = edit(input, "EditH", "30,0", QRect(42, 98, 80, 24));
    label(input, tr2("Вт/м²", "W/m²"), QRect(128, 30, 48, 24));
    label(input, QStringLiteral("K"), QRect(128, 64, 48, 24));
    label(input, tr2("мм", "mm"), QRect(128, 98, 48, 24));
    // Empty until averages from the table have been put into the fields.
    m_rowsUsed = label(input, QString(), QRect(10, 124, 166, 20));
    m_rowsUsed->setObjectName(QStringLiteral("lblRowsUsed"));
    m_rowsCaption = tr2("Средние по строкам: ", "Averages over rows: ");

    m_fromTable = new QPushButton(tr2("Из таблицы...", "From the table..."), this);
    m_fromTable->setObjectName(QStringLiteral("btnFromTable"));
    m_fromTable->setGeometry(8, 170, 180, 28);
    // Without a data table there is nothing to average, so the button stays disabled.
    m_fromTable->setEnabled(m_table != nullptr);
    connect(m_fromTable, &QPushButton::clicked, this, &TfrmLambda::fromTable);
    m_copy = new QPushButton(tr2("Копировать", "Copy"), this);
    m_copy->setObjectName(QStringLiteral("btnCopy"));
    m_copy->setGeometry(8, 206, 180, 28);
    connect(m_copy, &QPushButton::clicked, this, &TfrmLambda::copyToClipboard);

    // The results column starts right of the input group (8 + 180 + 8) and keeps an 8-pixel right
    // margin.
    const int x = 196, w = kClientWidth - x - 8;
    struct Result
    {
        const char *group, *panel;
        TextPair title, formula, unit;
        const char *symbol;
        // The member that receives the created panel, so that recalculate can write into it.
        QLabel **target;
    };
    const Result results[] = {
        {"grpLambda", "PanelLambda", {" Теплопроводность ", " Thermal conductivity "},
         {"λ = q·h / ΔT  [Вт/(м·K)]", "λ = q·h / ΔT  [W/(m·K)]"}, {"Вт/(м·K)", "W/(m·K)"}, "λ=", &PanelLambda},
        {"grpR", "PanelR", {" Тепловое сопротивление  ", " Thermal resistance "},
         {"R = ΔT / q  [(м²·K)/Вт]", "R = ΔT / q  [(m²·K)/W]"}, {"(м²·K)/Вт", "(m²·K)/W"}, "R=", &PanelR},
        {"grpR0", "PanelR0", {" Сопротивление  теплопередаче по ГОСТ 26602.1 ", " Heat transfer resistance after GOST 26602.1 "},
         {"R<sub>0</sub> = 1/α<sub>в</sub> + R<sub>k</sub> + 1/α<sub>н</sub>  [(м²·K)/Вт]",
          "R<sub>0</sub> = 1/α<sub>in</sub> + R<sub>k</sub> + 1/α<sub>out</sub>  [(m²·K)/W]"},
         {"(м²·K)/Вт", "(m²·K)/W"}, "R<sub>0</sub>=", &PanelR0},
    };
    // Groups are 85 high, 93 apart: y = 8, 101, 194.
    for (int i = 0; i < 3; ++i) {
        const Result &r = results[i];
        QGroupBox *g = group(r.group, r.title.text(), QRect(x, 8 + i * 93, w, 85));
        label(g, r.formula.text(), QRect(12, 20, w - 24, 24))->setTextFormat(Qt::RichText);
        // Rich text so that R₀'s subscript in the symbol is shown.
        label(g, QString::fromUtf8(r.symbol), QRect(12, 48, 40, 30))->setTextFormat(Qt::RichText);
        *r.target = panel(g, r.panel, QRect(56, 46, 130, 32));
        label(g, r.unit.text(), QRect(196, 48, w - 204, 30));
    }

    place();
    // The panels now exist, so the starting inputs can be shown as results.
    recalculate();
}

void TfrmLambda::place()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024×768 screen is assumed for centring and clamping.
    const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const IniFile main(paths::mainIni());
    // A position that is not a whole number reads as the centred default, as everywhere.
    const int left = storedWholeNumber(main.readString(kSection, settings::window::Left.name()))
                         .value_or((screenSize.width() - width()) / 2);
    const int top = storedWholeNumber(main.readString(kSection, settings::window::Top.name()))
                        .value_or((screenSize.height() - height()) / 2);
    move(clampToScreen({left, top}, size(), screenSize));
}

void TfrmLambda::recalculate()
{
    guarded(failureText("frmLambda::EditChange"), [this] {
        const reports::ThermalValues v = reports::thermalValues(EditQ->text(), EditdT->text(), EditH->text());
        PanelLambda->setText(v.lambda);
        PanelR->setText(v.r);
        PanelR0->setText(v.r0);
        // Kept for copyToClipboard and for repainting the field when the palette changes.
        m_thicknessImpossible = v.thicknessImpossible;
        showThicknessState();
    });
}

// A thickness no wall can have shows its field in red, in the red of the current look.
void TfrmLambda::showThicknessState()
{
    if (!m_thicknessImpossible) {
        // An empty palette puts the field's colours back to the window's look.
        EditH->setPalette(QPalette());
        return;
    }
    QPalette red;
    red.setColor(QPalette::Text, alertRed(palette()));
    EditH->setPalette(red); // only the text colour; every other role still follows the look
}

void TfrmLambda::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive before FormCreate has made the fields; once they exist, the red
    // is chosen again for the new background.
    if (event->type() == QEvent::PaletteChange && EditH)
        showThicknessState();
}

// Each of these returns the text a panel or label shows now.
QString TfrmLambda::lambdaText() const { return PanelLambda->text(); }
QString TfrmLambda::rText() const { return PanelR->text(); }
QString TfrmLambda::r0Text() const { return PanelR0->text(); }
QString TfrmLambda::rowsUsedText() const { return m_rowsUsed->text(); }

void TfrmLambda::fromTable()
{
    guarded(failureText("frmLambda::FromTableClick"), [this] {
        const measure::DataTableModel *model = m_table ? m_table->tableModel() : nullptr;
        // A table with no process path has no readings file to average.
        if (!model || model->shownPath().isEmpty()) {
            status::general(tr2("Таблица не показывает процесс", "The table shows no process"));
            return;
        }
        std::vector<SourceColumn> heatFlows, temperatures;
        const std::vector<archive::Channel> &channels = model->channels();
        // The position c is kept as the channel, because the readings file stores channels in the
        // model's order; columns of other types are not offered.
        for (int c = 0; c < int(channels.size()); ++c) {
            const archive::Channel &ch = channels[size_t(c)];
            const SourceColumn col{c, measure::GetGaugeDisplayName(ch.adapterCode, ch.sensor)};
            if (measure::isHeatFlowType(ch.type))
                heatFlows.push_back(col);
            else if (measure::isTemperatureType(ch.type))
                temperatures.push_back(col);
        }
        if (heatFlows.empty() || temperatures.size() < 2) {
            status::general(tr2("В процессе нет столбца теплового потока и двух столбцов температуры",
                                "The process has no heat flow column and two temperature columns"));
            return;
        }
        // Reading rows of the table's selection (grid rows 0 and 1 are the headings).
        const QRect sel = m_table->selectionRect();
        // Grid rows 0 and 1 are the headings. A selection of grid rows 5 to 9 gives firstSelected
        // = 3 and selectedRows = 5; a selection starting on a heading row starts at reading row 0.
        const qint64 allRows = model->gridRowCount() - 2;
        const qint64 firstSelected = sel.isValid() ? qMax(0, sel.top() - 2) : 0;
        const qint64 selectedRows = sel.isValid() ? qMax<qint64>(0, sel.bottom() - 2 - firstSelected + 1) : 0;
        auto *dialog = new TfrmLambdaTable(this, heatFlows, temperatures, selectedRows, allRows);
        // The path and channel count are copied into the handler, so it does not read the model
        // again when OK is pressed.
        const QString path = archive::readingsPath(model->shownPath());
        const int channelCount = int(channels.size());
        connect(dialog, &QDialog::accepted, this, [=, this] {
            guarded(failureText("frmLambda::FromTableClick"), [&] {
                measure::ReadingsFile file;
                // A readings file that cannot be opened is reported with its path, and the fields
                // stay as they are.
                if (!file.open(path, channelCount)) {
                    status::general(archive::cantReadDataText() + path);
                    return;
                }
                const bool selected = dialog->selectedRowsOnly();
                const reports::TableAverages a = reports::tableAverages(
                    file, dialog->columns(), selected ? firstSelected : 0, selected ? selectedRows : allRows);
                if (a.rows == 0) {
                    status::general(tr2("Нет строк без ошибок датчиков", "No rows without sensor errors"));
                    return;
                }
                // Only q and ΔT are replaced; the thickness the user typed stays.
                EditQ->setText(reports::averageText(a.q));
                EditdT->setText(reports::averageText(a.dT));
                m_rowsUsed->setText(m_rowsCaption + QString::number(a.rows));
            });
        });
        // open() shows the dialog window-modal and returns at once; the accepted handler does the
        // work.
        dialog->open();
    });
}

void TfrmLambda::copyToClipboard()
{
    guarded(failureText("frmLambda::CopyClick"), [this] {
        // Built from the panels' current text, so the copy holds exactly what is shown, including
        // kNoValue.
        const reports::ThermalValues v{PanelLambda->text(), PanelR->text(), PanelR0->text(), m_thicknessImpossible};
        QGuiApplication::clipboard()->setText(reports::thermalCopyText(EditQ->text(), EditdT->text(), EditH->text(), v));
        status::general(tr2("Расчет скопирован в буфер обмена", "Calculation copied to clipboard"));
    });
}

// Ctrl+C copies the calculation, unless a field has text selected: that is copied as usual.
bool TfrmLambda::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        // With text selected the event goes on to the field, which copies the selection as usual.
        if (field && !field->hasSelectedText()) {
            copyToClipboard();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmLambda::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+C pressed where no field's filter has taken it, such as on a button.
    if (event->matches(QKeySequence::Copy)) {
        copyToClipboard();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmLambda::closeEvent(QCloseEvent *event)
{
    guarded(failureText("frmLambda::FormClose"), [this] {
        IniFile main(paths::mainIni());
        // Left and Top are written in one batch. The close is accepted even when saving fails.
        IniFile::Batch batch(main);
        main.writeInteger(kSection, settings::window::Left.name(), x());
        main.writeInteger(kSection, settings::window::Top.name(), y());
    });
    event->accept();
}
