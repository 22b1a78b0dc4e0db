// Main window: widgets, menus, tool bar and their texts in both languages.
#include "formmain.h"

#include "appearance.h"
#include "language.h"

#include "measure/ui/aliasedit.h"
#include "measure/ui/datatable.h"
#include "measure/ui/dimensions.h"
#include "reports/ui/lambda.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportstune.h"
#include "base/generalstatus.h"
#include "base/inifile.h"
#include "base/lang.h"
#include "base/programsettings.h"
#include "base/refreshsignals.h"
#include "status.h"
#include "statusbar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pairs an object name with its two texts. MenuFill gives the text to the action of that name or,
// when there is none, to the menu of that name.
struct NamedText
{
    const char *name;
    TextPair text;
};

// Texts set by MenuFill, by object name.
const NamedText kTexts[] = {
    {"mnuFile", {"Файл", "File"}},
    {"AOpen", {"Открыть...", "Open..."}},
    {"ASave", {"Сохранить...", "Save..."}},
    {"ALambda", {"Расчет тепловых величин", "Termal values calculate"}},
    {"mnuReports", {"Печать отчетов", "Print reports"}},
    {"AExit", {"Выход", "Exit"}},
    {"mnuEdit", {"Правка", "Edit"}},
    {"ACopyAll", {"Копировать таблицу в буфер обмена", "Copy Table to Clipboard"}},
    {"ACopySelect", {"Копировать выделенное в буфер обмена", "Copy Select to Clipboard"}},
    {"ACopySelectEx", {"Копировать выделенное + дата/время в буфер обмена", "Copy Select +date/time to Clipboard"}},
    {"AGraph", {"Построить график по выбранному столбцу", "Build Graph by current Column"}},
    {"AGraphUnivers", {"Построить графики по нескольким столбцам", "Build Graph by several Columns"}},
    {"ACheckBoundsAlarm", {"Проверка граничных значений", "Checking boundary values"}},
    {"mnuInstrument", {"Прибор", "Instrument"}},
    {"ARetryRd", {"Повторить полное чтение данных", "Retry Read"}},
    {"AUpdateRead", {"Чтение новых данных из прибора", "Data Read from Device"}},
    {"AFlashRd", {"Чтение содержимого Flash", "Data Read from Flash"}},
    {"AGetScreenshot", {"Чтение вида экрана прибора", "Screenshot Read"}},
    {"mnuParameters", {"Параметры", "Parameters"}},
    {"itmClockSynchroAuto", {"Автоустановка часов прибора", "Automatic time setting"}},
    {"mnuPorts", {"Номер COM-порта", "COM-port Number"}},
    {"itmAliasEdit", {"Редактирование названий датчиков", "Gauge Names Edit"}},
    {"itmDimensionsTune", {"Единицы измерений", "Units of Measurement"}},
    {"itmBoundAlarm", {"Настройка границ и предупреждений", "Setting Boundaries and Alarm"}},
    {"itmScaleTune", {"Настройка шкал графиков", "Setting Graphs Scales"}},
    {"itmReportsTune", {"Настройка печати отчетов", "Configuring Print Reports"}},
    {"itmPublishing", {"Публикация…", "Publishing…"}},
    {"mnuLanguage", {"Язык (Language)", "Language (Язык)"}},
    {"mnuGsm", {"GSM-Модем", "GSM-Modem"}},
    {"itmGsmPort", {"Номер COM-порта для подключения модема", "COM Port Number for Modem Connection"}},
    {"itmSmsOptions", {"Параметры отправки СМС", "SMS sending Options"}},
    {"itmSimBalance", {"Баланс SIM-карты модема", "SIM card Balance"}},
    {"itmModemSettings", {"Параметры модема", "Modem Settings"}},
    {"mnuHelp", {"Помощь", "Help"}},
    {"AChmHelp", {"Помощь", "Help"}},
    {"AAbout", {"О программе...", "About..."}},
    {"ADeleteProcess", {"Удалить выбранный процесс", "Delete Selected Process"}},
};

} // namespace

// Each action is made a child of the window, so action() can find it by object name later. Nothing
// here adds it to a menu or the tool bar; createMenus and createToolBar do that by name.
QAction *TForm1::newAction(const char *name, bool enabled)
{
    auto *a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    return a;
}

// findChild searches every descendant, so the items that createMenus adds straight to submenus
// (itmReport1, itmCOM1, itmGsmPort) are found too. A name with no match gives nullptr, which
// createMenus, setToolBarIcons and createCentral use without a check, so createActions must run
// before them.
QAction *TForm1::action(const QString &objectName) const { return findChild<QAction *>(objectName); }

void TForm1::createActions()
{
    // Features that arrive later are present but disabled.
    QAction *open = newAction("AOpen");
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &TForm1::AOpenExecute);
    QAction *save = newAction("ASave");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save, &QAction::triggered, this, &TForm1::ASaveExecute);
    // The Lambda window is opened over the current table.
    connect(newAction("ALambda"), &QAction::triggered, this, [this] { TfrmLambda::open(this, StringGrid1); });
    // Exit only closes the window, so quitting takes the same path through closeEvent as the title
    // bar's close button.
    connect(newAction("AExit"), &QAction::triggered, this, &QWidget::close);
    connect(newAction("ACopyAll"), &QAction::triggered, this, [this] { StringGrid1->copyAll(); });
    connect(newAction("ACopySelect"), &QAction::triggered, this, [this] { StringGrid1->copySelect(); });
    connect(newAction("ACopySelectEx"), &QAction::triggered, this, [this] { StringGrid1->copySelectEx(); });
    connect(newAction("AGraph"), &QAction::triggered, this, &TForm1::AGraphExecute);
    connect(newAction("AGraphUnivers"), &QAction::triggered, this, &TForm1::AGraphUniversExecute);
    newAction("ACheckBoundsAlarm", false); // enabled by BoundsCreate
    newAction("ARetryRd", false);
    newAction("AUpdateRead", false);
    // Flash reading is both disabled and hidden, so it shows neither in the Instrument menu nor as
    // a working command.
    newAction("AFlashRd", false)->setVisible(false);
    newAction("AGetScreenshot", false);
    // ATimeSinc has no entry in kTexts, so this caption is kept when the language changes.
    newAction("ATimeSinc", false)->setText(QString::fromUtf8("Синхронизация времени прибора"));
    // Kept as a member because createMenus adds it directly, not through action().
    m_clockAuto = newAction("itmClockSynchroAuto");
    connect(m_clockAuto, &QAction::triggered, this, &TForm1::itmClockSynchroAutoClick);
    connect(newAction("itmAliasEdit"), &QAction::triggered, this, [this] { TfrmAliasEdit::open(this); });
    connect(newAction("itmDimensionsTune"), &QAction::triggered, this, [this] { TfrmDimensions::open(this); });
    newAction("itmBoundAlarm", false); // enabled by BoundsCreate
    connect(newAction("itmScaleTune"), &QAction::triggered, this, &TForm1::itmScaleTuneClick);
    connect(newAction("itmReportsTune"), &QAction::triggered, this, [this] { TfrmReportsTune::open(this); });
    // Nothing is connected to its trigger here.
    newAction("itmPublishing"); // connected by PublishingCreate
    connect(newAction("AChmHelp"), &QAction::triggered, this, &TForm1::AChmHelpExecute);
    connect(newAction("AAbout"), &QAction::triggered, this, &TForm1::AAboutExecute);
    connect(newAction("ADeleteProcess"), &QAction::triggered, this, &TForm1::ADeleteProcessExecute);
    // The two language items are not in kTexts: each keeps its own language's name in both modes,
    // and the choice is read from these captions.
    auto *rus = newAction("ALangRus");
    rus->setText(QString::fromUtf8("Русский"));
    connect(rus, &QAction::triggered, this, &TForm1::ALangRusExecute);
    auto *eng = newAction("ALangEng");
    eng->setText(QStringLiteral("English"));
    connect(eng, &QAction::triggered, this, &TForm1::ALangEngExecute);
}

void TForm1::createMenus()
{
    // Makes a menu with an empty title, either on the menu bar (parent null) or inside parent.
    // MenuFill later sets titles by object name, so the name given here must match kTexts.
    auto menu = [this](QMenu *parent, const char *name) {
        QMenu *m = parent ? parent->addMenu(QString()) : menuBar()->addMenu(QString());
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    mnuFile = menu(nullptr, "mnuFile");
    mnuFile->addAction(action("AOpen"));
    mnuFile->addAction(action("ASave"));
    mnuFile->addSeparator();
    mnuFile->addAction(action("ALambda"));
    mnuFile->addSeparator();
    mnuReports = menu(mnuFile, "mnuReports");
    // Twenty fixed report slots start hidden and untitled. i is captured by value, so slot 3
    // always builds report 3, whatever caption it shows.
    for (int i = 1; i <= 20; ++i) {
        QAction *a = mnuReports->addAction(QString());
        a->setObjectName(QStringLiteral("itmReport%1").arg(i));
        a->setVisible(false);
        // The comment is read when the item is triggered, so a report carries even an edit that is
        // not stored yet.
        connect(a, &QAction::triggered, this, [this, i] { buildReport(i, *StringGrid1, MemoComment->toPlainText(), this); });
        m_reportItems << a;
    }
    // Captions and visibility come from Reports.ini, read afresh whenever the menu opens.
    connect(mnuReports, &QMenu::aboutToShow, this, [this] { refreshReportMenu(m_reportItems); });
    mnuFile->addSeparator();
    mnuFile->addAction(action("AExit"));

    mnuEdit = menu(nullptr, "mnuEdit");
    mnuEdit->addAction(action("ACopyAll"));
    mnuEdit->addAction(action("ACopySelect"));
    mnuEdit->addAction(action("ACopySelectEx"));
    mnuEdit->addSeparator();
    mnuEdit->addAction(action("AGraph"));
    mnuEdit->addAction(action("AGraphUnivers"));
    mnuEdit->addSeparator();
    mnuEdit->addAction(action("ACheckBoundsAlarm"));
    // The selection-copy items are checked again each time Edit opens, as well as when the table's
    // selection changes shape.
    connect(mnuEdit, &QMenu::aboutToShow, this, &TForm1::updateSelectionCopies);

    mnuInstrument = menu(nullptr, "mnuInstrument");
    mnuInstrument->addAction(action("ARetryRd"));
    mnuInstrument->addAction(action("AUpdateRead"));
    mnuInstrument->addAction(action("AFlashRd"));
    mnuInstrument->addSeparator();
    mnuInstrument->addAction(action("AGetScreenshot"));
    mnuInstrument->addAction(action("ATimeSinc"));

    mnuParameters = menu(nullptr, "mnuParameters");
    mnuParameters->addAction(m_clockAuto);
    mnuParameters->addSeparator();
    mnuParameters->addAction(action("itmAliasEdit"));
    mnuParameters->addAction(action("itmDimensionsTune"));
    mnuParameters->addAction(action("itmScaleTune"));
    mnuParameters->addAction(action("itmBoundAlarm"));
    mnuParameters->addSeparator();
    mnuParameters->addAction(action("itmReportsTune"));
    mnuParameters->addAction(action("itmPublishing"));
    mnuParameters->addSeparator();
    mnuPorts = menu(mnuParameters, "mnuPorts");
    // Twenty checkable port items, COM1 to COM20, start disabled. Their captions are fixed, not in
    // kTexts, and they are kept in m_portItems for whatever code enables and checks them.
    for (int i = 1; i <= 20; ++i) {
        QAction *a = mnuPorts->addAction(QStringLiteral("COM%1").arg(i));
        a->setObjectName(QStringLiteral("itmCOM%1").arg(i));
        a->setCheckable(true);
        a->setEnabled(false);
        m_portItems << a;
    }
    mnuParameters->addSeparator();
    mnuGsm = menu(mnuParameters, "mnuGsm");
    // The GSM items get their captions from kTexts, which MenuFill finds through action()'s
    // recursive search.
    for (const char *name : {"itmGsmPort", "itmSmsOptions", "itmSimBalance", "itmModemSettings"}) {
        QAction *a = mnuGsm->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        m_gsmItems << a;
    }
    // The whole GSM submenu is hidden through its menu action; its items still exist and still get
    // their texts.
    mnuGsm->menuAction()->setVisible(false);
    mnuParameters->addSeparator();
    mnuLanguage = menu(mnuParameters, "mnuLanguage");
    mnuLanguage->addAction(action("ALangRus"));
    mnuLanguage->addAction(action("ALangEng"));
    // mnuSkins has no kTexts entry, so this title stays in both languages.
    mnuSkins = menu(mnuParameters, "mnuSkins");
    mnuSkins->setTitle(QString::fromUtf8("Выбор внешнего вида"));
    // Being exclusive, checking one skin or the plain look unchecks all the others, m_noSkin
    // included.
    m_skinGroup = new QActionGroup(this);
    m_skinGroup->setExclusive(true);
    for (const QString &skin : appearance::skinNames()) {
        QAction *a = mnuSkins->addAction(skin);
        a->setCheckable(true);
        m_skinGroup->addAction(a);
        // a is captured so the one handler knows which skin's caption to use.
        connect(a, &QAction::triggered, this, [this, a] { itmSkinClick(a); });
    }
    // The plain look comes last and is shown as its stored name, "Windows".
    m_noSkin = mnuSkins->addAction(appearance::kSystemLook);
    m_noSkin->setCheckable(true);
    m_skinGroup->addAction(m_noSkin);
    connect(m_noSkin, &QAction::triggered, this, &TForm1::itmNoSkinClick);
    mnuSkins->addSeparator();
    // The border item is not checkable; its state is shown by the tick icon that
    // itmExtraBorderClick sets.
    m_extraBorder = mnuSkins->addAction(QString::fromUtf8("Ободок вокруг окна"));
    m_extraBorder->setObjectName("itmExtraBorder");
    connect(m_extraBorder, &QAction::triggered, this, &TForm1::itmExtraBorderClick);

    mnuHelp = menu(nullptr, "mnuHelp");
    mnuHelp->addAction(action("AChmHelp"));
    mnuHelp->addSeparator();
    mnuHelp->addAction(action("AAbout"));
}

namespace {
// The least contrast of a tool bar icon's ink with the window colour; an icon of the style
// that has less (a dark icon on a dark skin) is drawn in the window's text colour instead.
constexpr double kIconContrast = 2.5;

// Averages the colour of the icon's pixels that are at least half opaque, then compares that
// average with the palette's Window colour. A black icon on a white window has a ratio of 21 and
// is returned as it is. A black icon on a black window has a ratio of 1, below 2.5, and is redrawn
// in WindowText.
QIcon standingOut(const QIcon &icon, QSize size, const QPalette &palette)
{
    // The icon is drawn at the tool bar's size, so the check and any redrawing see the pixels that
    // will actually be shown.
    QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels less than half opaque are skipped, so a transparent background does not pull
            // the average towards its colour.
            if (c.alpha() < 128)
                continue;
            r += c.redF(), g += c.greenF(), b += c.blueF(), ++n;
        }
    const QColor back = palette.color(QPalette::Window);
    // With n at zero the icon has no opaque pixel and is kept, which also avoids dividing by zero.
    if (n == 0 || appearance::contrastRatio(QColor::fromRgbF(float(r / n), float(g / n), float(b / n)), back) >= kIconContrast)
        return icon;
    QPainter p(&image);
    // SourceIn keeps each pixel's alpha and takes the fill's colour, so only the icon's shape is
    // recoloured and its transparent parts stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), palette.color(QPalette::WindowText));
    p.end();
    return QIcon(QPixmap::fromImage(image));
}
} // namespace

// The tool bar's icons, made again at every change of look.
void TForm1::setToolBarIcons()
{
    // Reads the application palette for the tool bar, because Look sets colours only there. Every
    // name in the table below is made by createActions.
    QStyle *st = style();
    const QSize size = ToolBar1->iconSize();
    const QPalette palette = QApplication::palette(ToolBar1);
    const std::pair<const char *, QStyle::StandardPixmap> icons[] = {
        {"AOpen", QStyle::SP_DialogOpenButton},         {"ASave", QStyle::SP_DialogSaveButton},
        {"AUpdateRead", QStyle::SP_BrowserReload},      {"AGetScreenshot", QStyle::SP_ComputerIcon},
        {"ATimeSinc", QStyle::SP_MediaPlay},            {"ACheckBoundsAlarm", QStyle::SP_MessageBoxWarning},
        {"AChmHelp", QStyle::SP_MessageBoxQuestion}};
    // Each icon is rebuilt from the style's current standard pixmap, so a change of style or
    // palette through lookChanged replaces all seven.
    for (const auto &[name, pixmap] : icons)
        action(QString::fromLatin1(name))->setIcon(standingOut(st->standardIcon(pixmap), size, palette));
}

// Called by createCentral once m_central exists. It reads m_look, so that must be set before
// createCentral runs.
void TForm1::createToolBar()
{
    ToolBar1 = new QToolBar(m_central);
    ToolBar1->setObjectName("ToolBar1");
    // 24-pixel icons fit the 40-pixel height that FormResize gives the tool bar.
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolBarIcons();
    connect(m_look, &appearance::Look::lookChanged, this, &TForm1::setToolBarIcons);
    ToolBar1->addAction(action("AOpen"));
    ToolBar1->addAction(action("ASave"));
    ToolBar1->addSeparator();
    ToolBar1->addAction(action("AUpdateRead"));
    ToolBar1->addAction(action("AGetScreenshot"));
    ToolBar1->addSeparator();
    ToolBar1->addAction(action("ATimeSinc"));
    ToolBar1->addSeparator();
    ToolBar1->addAction(action("ACheckBoundsAlarm"));
    // The two check boxes are stacked in one widget, so both take a single tool bar slot between
    // the bounds check and Help.
    auto *switches = new QWidget(ToolBar1);
    auto *layout = new QVBoxLayout(switches);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    cbAlarmEnable = new QCheckBox(switches);
    cbAlarmEnable->setObjectName("cbAlarmEnable");
    cbErrorEnable = new QCheckBox(switches);
    cbErrorEnable->setObjectName("cbErrorEnable");
    layout->addWidget(cbAlarmEnable);
    layout->addWidget(cbErrorEnable);
    ToolBar1->addWidget(switches);
    ToolBar1->addAction(action("AChmHelp"));
}

void TForm1::createCentral()
{
    m_central = new QWidget(this);
    setCentralWidget(m_central);
    createToolBar();
    ListBoxChoiceProc = new QListWidget(m_central);
    ListBoxChoiceProc->setObjectName("ListBoxChoiceProc");
    // Ten thousand processes are laid out a hundred at a time between other events, not in
    // one go after a refill.
    ListBoxChoiceProc->setLayoutMode(QListView::Batched);
    ListBoxChoiceProc->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListBoxChoiceProc->addAction(action("ADeleteProcess"));
    // TForm1::eventFilter receives this list's events, and MemoComment's below.
    ListBoxChoiceProc->installEventFilter(this);
    // Row -1 comes when the list is emptied and fills nothing. The handler's name depends on
    // whether a mouse button is held when the row changes: mouse-down if one is, key-down
    // otherwise.
    connect(ListBoxChoiceProc, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && !ListBoxChoiceProc->signalsBlocked())
            StringGrid1Fill(QGuiApplication::mouseButtons() != Qt::NoButton ? failures::Handler("Form1::ListBoxChoiceProcMouseDown")
                                                                             : failures::Handler("Form1::ListBoxChoiceProcKeyDown"));
    });
    // A click or double-click refills the table even when the row stays the same, which
    // currentRowChanged would not do.
    connect(ListBoxChoiceProc, &QListWidget::itemClicked, this, [this] { StringGrid1Fill("Form1::ListBoxChoiceProcDblClick"); });
    connect(ListBoxChoiceProc, &QListWidget::itemDoubleClicked, this,
            [this] { StringGrid1Fill("Form1::ListBoxChoiceProcDblClick"); });

    grpComment = new QGroupBox(m_central);
    grpComment->setObjectName("grpComment");
    MemoComment = new QPlainTextEdit(grpComment);
    MemoComment->setObjectName("MemoComment");
    MemoComment->installEventFilter(this);
    // The timer starts only on the first change after a store, so the comment is stored a fixed
    // delay after that change. Later typing does not restart it, and changes made while a comment
    // loads (m_loadingComment) start nothing.
    connect(MemoComment, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loadingComment && !TimerWriteComment.isActive())
            TimerWriteComment.start();
    });

    StringGrid1 = new measure::DataTable(m_central);
    StringGrid1->setObjectName("StringGrid1");
    // The grid's pixel widths (60 for dates, 50 for times) were made for an 8-point font with
    // Arial's metrics; Liberation Sans has them.
    QFont gridFont = StringGrid1->font();
    // When Liberation Sans is absent the table keeps its own family and only the size becomes 8
    // points.
    if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
        gridFont.setFamily(QStringLiteral("Liberation Sans"));
    gridFont.setPointSize(8);
    StringGrid1->setFont(gridFont);
    StringGrid1->horizontalHeader()->setFont(gridFont); // headers do not inherit a view's font
    StringGrid1->verticalHeader()->setFont(gridFont);
    StringGrid1->setContextActions({action("ACopyAll"), action("ACopySelect"), action("ACopySelectEx"),
                                    action("AGraph"), action("AGraphUnivers")});
    connect(StringGrid1, &measure::DataTable::selectionShapeChanged, this, &TForm1::updateSelectionCopies);
    // The table's request to read new data goes through the AUpdateRead action, so it runs the
    // same handler as the menu and tool bar.
    connect(StringGrid1, &measure::DataTable::updateReadRequested, action("AUpdateRead"), &QAction::trigger);

    StatusBar1 = new StatusBar(m_central);
    connect(StatusBar1, &StatusBar::historyToggleRequested, this, &TForm1::sbStatusClick);
}

void TForm1::updateSelectionCopies()
{
    // The selection-copy items show only when more than one cell is selected; a single cell leaves
    // just Copy Table.
    const bool block = !StringGrid1->singleCellSelected();
    action("ACopySelect")->setVisible(block);
    action("ACopySelectEx")->setVisible(block);
}

// Standard Apply and Cancel icons stand in for a tick and a cross. They are made visible in menus
// explicitly, whatever the platform's default is.
void TForm1::setTickIcon(QAction *item, bool tick)
{
    item->setIcon(style()->standardIcon(tick ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
    item->setIconVisibleInMenu(true);
}

void TForm1::MenuFill()
{
    // The language chosen is written to the main settings as "Eng" or "Rus" on every fill, so the
    // next start uses it.
    settings::set(*m_ini, settings::program::LangId, lang::current() == lang::English ? "Eng" : "Rus");
    for (const NamedText &t : kTexts) {
        const QString name = QString::fromLatin1(t.name);
        // An action of that name takes the text first; otherwise a menu of that name does; a name
        // that matches neither is skipped.
        if (QAction *a = action(name))
            a->setText(t.text.text());
        else if (auto *m = findChild<QMenu *>(name))
            m->setTitle(t.text.text());
    }
    cbAlarmEnable->setText(tr2("Предупреждения", "Warnings"));
    cbErrorEnable->setText(tr2("Ошибки датчиков", "Sensors Errors"));
    grpComment->setTitle(tr2("Комментарий к процессу регистрации", "Comment to the registration process"));
    mnuLanguage->setIcon(languageFlag(lang::current()));
    // The toolkit appends the display name to a title that differs from it, at the moment the
    // title is set: the display name changes first, so the title stays one language's.
    QApplication::setApplicationDisplayName(appTitle());
    setWindowTitle(appTitle());
    // frmStatus is null until createHistoryWindow runs.
    if (frmStatus)
        frmStatus->setCaption();
    // New texts change widths, so the layout and the table's columns are computed again.
    FormResize();
}

void TForm1::ALangRusExecute()
{
    // The language is set before MenuFill, which reads lang::current() for both the settings entry
    // and every text.
    lang::set(lang::Russian);
    MenuFill();
    useQtTexts(lang::Russian);
    raiseTableRefresh();
    SetStatusBarGeneral(QString::fromUtf8("Выбран русский язык сообщений"));
}

void TForm1::ALangEngExecute()
{
    lang::set(lang::English);
    MenuFill();
    useQtTexts(lang::English);
    raiseTableRefresh();
    SetStatusBarGeneral(QStringLiteral("English language selected"));
}

// Lays out the central widget by hand. m_central is null until createCentral, so a resize before
// that does nothing. With h of 600 and a 20-pixel status bar, the table starts at 40+10+100+4 =
// 154 and is 600-154-20-2 = 424 high.
void TForm1::FormResize()
{
    if (!m_central)
        return;
    const int w = m_central->width();
    const int h = m_central->height();
    ToolBar1->setGeometry(0, 0, w, 40);
    const int toolH = 40;
    const int commentH = 100;
    // Wide enough for the longest label, so start and stop always show in full.
    const int listW = ListBoxChoiceProc->fontMetrics().horizontalAdvance(
                          QString::fromUtf8("28 сентября 2023, 00:00:00 - 28 сентября 2023, 00:00:00"))
                      + 28;
    // The list sits 10 below the tool bar and the comment box 4 below it, each 100 high, side by
    // side.
    ListBoxChoiceProc->setGeometry(0, toolH + 10, listW, commentH);
    grpComment->setGeometry(listW + 10, toolH + 4, w - listW - 10, commentH);
    // The edit is inset 8 from the left and 20 from the top, leaving room for the group box's
    // title.
    MemoComment->setGeometry(8, 20, grpComment->width() - 15, grpComment->height() - 26);
    const int barH = StatusBar1->height();
    StatusBar1->setGeometry(0, h - barH, w, barH);
    const int tableTop = toolH + 10 + commentH + 4;
    // std::max keeps the table's height at zero rather than negative when the window is too short.
    StringGrid1->setGeometry(0, tableTop, w, std::max(0, h - tableTop - barH - 2));
    StringGrid1->layoutColumns();
    StatusBar1->relayout();
}

// Checks the skin item whose caption plus " (internal)" equals storedName: "Elegant (internal)"
// checks "Elegant". A name that matches no item leaves every item unchecked, m_noSkin included,
// but Look still applies it.
void TForm1::setSkin(const QString &storedName)
{
    for (QAction *a : m_skinGroup->actions())
        a->setChecked(a != m_noSkin && a->text() + appearance::kInternalSuffix == storedName);
    m_look->setSkin(storedName);
}

void TForm1::itmSkinClick(QAction *item)
{
    // Only the first '&' is removed from the caption before it is shown and stored.
    QString caption = item->text();
    if (const int amp = caption.indexOf('&'); amp >= 0)
        caption.remove(amp, 1);
    SetStatusBarGeneral(tr2("Выбран скин \"", "Skin selected: \"") + caption + '"');
    // The status message names the skin before setSkin applies it and checks its item.
    setSkin(caption + appearance::kInternalSuffix);
}

void TForm1::itmNoSkinClick()
{
    // Checked explicitly; the exclusive group then unchecks every skin item.
    m_noSkin->setChecked(true);
    m_look->setSystem();
    SetStatusBarGeneral(tr2("Выбран скин \"", "Skin selected: \"") + appearance::kSystemLook + '"');
}

void TForm1::itmExtraBorderClick()
{
    // The new state is the opposite of Look's current border, not of the item, which is not
    // checkable.
    const bool on = !m_look->border();
    m_look->setBorder(on);
    setTickIcon(m_extraBorder, on);
}
