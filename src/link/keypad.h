// The registrar's keypad as the screen view offers it: 12 buttons in a grid of 3 columns and
// 4 rows, each with its key code and the code it sends after the Alt button. Alt stays down
// after a click; the next key takes its second code and releases Alt. Pwr sends nothing (the
// registrar's power key cannot be pressed from afar) and leaves Alt as it was.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace keypad {

enum class Button { M, B, Pwr, Alt, Up, RUp, Left, F, Right, C, Down, RDn };

struct ButtonInfo
{
    Button button;
    const char *name;    // SpeedButtonM ...
    const char *caption; // as printed on the key, UTF-8
    int row, column;     // from 0
    int code;            // -1: none
    int altCode;         // -1: none
};

// Row by row, left to right.
const std::array<ButtonInfo, 12> &buttons();
const ButtonInfo &info(Button b);

struct Press
{
    std::optional<uint8_t> code; // what to send, nothing for Alt and Pwr
    bool altDown = false;        // Alt's state after the press
};
Press press(Button b, bool altDown);

} // namespace keypad
