// The bounds settings window (TfrmBoundAlarm): the 33 adapters on the left; for the chosen
// adapter's eight sensors the sensor type and range, and the lower and upper bound, each a
// switch box and a field. Fields show and take bounds in the display unit of the sensor's
// type in the process the table shows (boundtext.h); a bound the user did not touch is
// stored back exactly as it was. Bounds are stored when another adapter is chosen and on
// closing (Close, Enter released anywhere in the window, the close box). One instance, not
// modal, deleted when closed. UI thread only.
#pragma once

#include "measure/ui/adapterpage.h"

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace archive {
struct AdapterTable;
}

class TfrmBoundAlarm : public AdapterPageWindow
{
    Q_OBJECT
public:
    // shownTable gives the adapter table of the process the data table shows (or nullptr).
    using TableSource = std::function<const archive::AdapterTable *()>;
    static void open(QWidget *mainWindow, TableSource shownTable);
    static TfrmBoundAlarm *instance(); // the open window, or nullptr

    int adapter() const { return m_page; }

protected:
    void readPage() override { BoundAlarmRead(); }
    void writePage() override { BoundAlarmWrite(); }
    void storeWindow(IniFile &main) override;

private:
    TfrmBoundAlarm(QWidget *mainWindow, TableSource shownTable);
    void FormCreate();
    void setTexts();
    void layOutBounds();
    void BoundAlarmRead();
    void BoundAlarmWrite();
    void ListBox1Click(int row);
    void EditChange(int sensor, int side);
    void showFields();
    void followUnits();
    uint8_t typeOf(int sensor) const;

    struct Field
    {
        QLineEdit *edit = nullptr;
        QCheckBox *box = nullptr;
        QString storedVal;           // `_Val` as stored ("" when absent)
        QString storedOn;            // `_On` as stored ("No" when absent)
        bool editTouched = false;
        bool boxTouched = false;
        std::optional<QString> typed; // a typed number in the base unit
    };
    enum Side { Min = 0, Max = 1 };

    TableSource m_shownTable;
    QListWidget *m_list = nullptr;
    QLabel *m_headings[3] = {};
    std::array<QLabel *, 8> m_labels{};
    std::array<QLineEdit *, 8> m_types{};
    std::array<std::array<Field, 2>, 8> m_fields{};
    QPushButton *m_close = nullptr;
    QTimer *m_unitsTimer = nullptr;
    std::array<int, 5> m_units{};
    bool m_loading = false;
};
