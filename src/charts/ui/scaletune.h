// The graph scales window: per sensor of one adapter at a time, the minimum range, minimum
// and maximum of a column graph's value axis, each automatic or typed (Config/Scale.ini).
// The adapter shown is stored when another one is chosen and on closing, when changed.
// One instance, not modal, deleted when closed. UI thread only.
#pragma once

#include "measure/ui/adapterpage.h"

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace archive {
struct AdapterTable;
}

class TfrmScaleTune : public AdapterPageWindow
{
    Q_OBJECT
public:
    // adapterTable gives the adapter table of the process the data table shows.
    using AdapterTableSource = std::function<const archive::AdapterTable &()>;
    static void open(QWidget *mainWindow, AdapterTableSource adapterTable);
    static TfrmScaleTune *instance(); // the open window, or nullptr

    int adapter() const { return m_page; }
    void ScaleRead();
    void ScaleWrite();

protected:
    void readPage() override { ScaleRead(); }
    void writePage() override { ScaleWrite(); }
    void storeWindow(IniFile &main) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TfrmScaleTune(QWidget *mainWindow, AdapterTableSource adapterTable);
    void FormCreate();
    void buildLayout();
    void EditChange(QLineEdit *edit, QCheckBox *box);

    struct Row
    {
        QLabel *label = nullptr;
        QLineEdit *type = nullptr;
        std::array<QLineEdit *, 3> edits{}; // minimum range, minimum, maximum
        std::array<QCheckBox *, 3> autos{};
    };
    AdapterTableSource m_adapterTable;
    QListWidget *ListBox1 = nullptr;
    QPushButton *ButtonClose = nullptr;
    std::array<QLabel *, 4> m_headings{};
    std::array<Row, 8> m_rows;
    bool m_closing = false;
};
