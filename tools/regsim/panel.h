// The registrar's own menu: what its screen shows and how its keys move through it.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace regsim {

struct PanelContext
{
    QString clock;          // "HH:MM:SS"
    QString date;           // "DD.MM.YY"
    QString firmware;
    int processes = 0;
    int newestNumber = 0;
    int readings = 0;       // of the newest process
    bool recording = false;
    QStringList values;     // "A01D1 23.45" lines of the newest reading
};

class Panel
{
public:
    // Applies one key code as the keypad sends it (primary and alternative codes).
    void key(uint8_t code);
    int lastKey() const { return m_lastKey; }
    int cursor() const { return m_cursor; }
    int page() const { return m_page; }

    // 128 x 64 dots, 8 bands of 128 column bytes, bit 0 the top row of a band.
    QByteArray lcdImage(const PanelContext &c) const;
    // 240 x 320 pixels, RGB565 little-endian, rows top to bottom.
    QByteArray tftImage(const PanelContext &c) const;

    // Both screens show a fixed test pattern instead of the menu (keys are still taken).
    void setPattern(bool on) { m_pattern = on; }
    bool pattern() const { return m_pattern; }
    static QByteArray lcdPattern();
    static QByteArray tftPattern();

private:
    struct Line
    {
        QString text;
        bool highlight = false;
    };
    QVector<Line> lines(const PanelContext &c) const;

    int m_cursor = 0;
    int m_page = -1;      // -1: main menu; otherwise the entered item
    int m_contrast = 5;
    int m_lastKey = -1;
    bool m_pattern = false;
};

} // namespace regsim
