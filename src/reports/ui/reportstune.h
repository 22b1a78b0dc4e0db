// The report settings window: one of the twenty report descriptions of Config/Reports.ini at
// a time, its switches, title and ten columns (adapter and sensor). A modified report is
// stored before another number is shown and when the window closes (Close, the Enter key
// released in any control, or the close box); its place and the number shown are kept in
// [Reports] of the main settings file. One instance, not modal, deleted when closed.
// UI thread only.
#pragma once

#include "measure/ui/adapterpage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmReportsTune : public AdapterPageWindow
{
    Q_OBJECT
public:
    static void open(QWidget *mainWindow);
    static TfrmReportsTune *instance(); // the open window, or nullptr

    int currentNumber() const { return m_page; }

protected:
    void readPage() override { ReportsParamRead(); }
    void writePage() override { ReportsParamWrite(); }
    void storeWindow(IniFile &main) override;

private:
    explicit TfrmReportsTune(QWidget *mainWindow);
    void FormCreate();
    void setTexts();
    void ReportsParamRead();
    void ReportsParamWrite();
    void markModified();

    QLabel *m_numberLabel = nullptr, *m_titleLabel = nullptr;
    QComboBox *cbReportNumber = nullptr;
    QCheckBox *cbVisible = nullptr, *cbAddComment = nullptr;
    QLineEdit *edTitle = nullptr;
    QGroupBox *grpColumns = nullptr;
    std::array<QCheckBox *, 10> m_used{};
    std::array<QComboBox *, 10> m_adapters{}, m_sensors{};
    QPushButton *btnClose = nullptr;
    bool m_loading = false;
};
