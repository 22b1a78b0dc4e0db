// The thermal values calculator: heat flow density, temperature difference and thickness in,
// thermal conductivity, thermal resistance and heat transfer resistance out, recomputed at
// every change (arithmetic in reports/thermalvalues.h). "From the table" fills q and ΔT with
// averages over rows of the process the main window's table shows; Copy (or Ctrl+C) puts
// inputs and results on the clipboard. A new window at every opening, not modal, deleted when
// closed; its place is kept in [FormLambda] of the main settings file. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
namespace measure {
class DataTable;
}

class TfrmLambda : public QWidget
{
    Q_OBJECT
public:
    // table: the main window's table, the source of "From the table" (may be null).
    static TfrmLambda *open(QWidget *mainWindow, measure::DataTable *table);

    static constexpr int kClientWidth = 545;
    static constexpr int kClientHeight = 283;

    QString lambdaText() const;
    QString rText() const;
    QString r0Text() const;
    // The rows the averages came from, as shown beside the fields ("" before any).
    QString rowsUsedText() const;
    void fromTable();        // opens the choice of columns and rows
    void copyToClipboard();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TfrmLambda(QWidget *mainWindow, measure::DataTable *table);
    void FormCreate();
    void place();
    void recalculate();
    void showThicknessState();

    QLineEdit *EditQ = nullptr, *EditdT = nullptr, *EditH = nullptr;
    QLabel *PanelLambda = nullptr, *PanelR = nullptr, *PanelR0 = nullptr;
    QLabel *m_rowsUsed = nullptr;
    QPushButton *m_fromTable = nullptr, *m_copy = nullptr;
    QString m_rowsCaption; // in the language of the window's creation
    QPointer<measure::DataTable> m_table;
    bool m_thicknessImpossible = false;
};
