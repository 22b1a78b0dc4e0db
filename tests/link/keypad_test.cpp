/*
 * Checks the keypad mapping: the code each button sends with and without Alt, how Alt and Pwr
 * change the Alt state, and the order of the button table. That order is a three-column grid, row
 * by row, with one caption per button.
 */
#include "link/keypad.h"

#include <gtest/gtest.h>

using keypad::Button;

TEST(Keypad, CodesWithAndWithoutAltAndTheKeysThatSendNothing)
{
    struct Case
    {
        Button b;
        // code is sent when Alt is up, altCode when Alt is down; F gives 70 either way.
        int code, altCode;
    } cases[] = {
        {Button::M, 77, 1},   {Button::B, 66, 3},   {Button::Up, 85, 8},    {Button::RUp, 6, 4},
        {Button::Left, 76, 10}, {Button::F, 70, 70}, {Button::Right, 82, 11}, {Button::C, 67, 2},
        {Button::Down, 68, 9}, {Button::RDn, 7, 5},
    };
    for (const Case &c : cases) {
        const keypad::Press plain = keypad::press(c.b, false);
        EXPECT_EQ(plain.code, c.code) << keypad::info(c.b).name;
        EXPECT_FALSE(plain.altDown);
        const keypad::Press alt = keypad::press(c.b, true);
        EXPECT_EQ(alt.code, c.altCode) << keypad::info(c.b).name;
        // Every button that sends a code leaves Alt released, whether or not Alt was down.
        EXPECT_FALSE(alt.altDown) << "the next key releases Alt";
    }
    // Alt toggles and sends nothing; Pwr sends nothing and leaves Alt as it was.
    EXPECT_EQ(keypad::press(Button::Alt, false).code, std::nullopt);
    EXPECT_TRUE(keypad::press(Button::Alt, false).altDown);
    EXPECT_FALSE(keypad::press(Button::Alt, true).altDown);
    for (bool alt : {false, true}) {
        EXPECT_EQ(keypad::press(Button::Pwr, alt).code, std::nullopt);
        EXPECT_EQ(keypad::press(Button::Pwr, alt).altDown, alt);
    }
}

TEST(Keypad, GridIsThreeColumnsByFourRowsInCaptionOrder)
{
    const char *captions[] = {"M", "B", "Pwr", "Alt", "\u25B2", "R\u25B2", "\u25C0", "F", "\u25B6", "C", "\u25BC", "R\u25BC"};
    int i = 0;
    // buttons() comes in grid order, so entry i sits at row i/3, column i%3: i=5 gives row 1,
    // column 2 and caption "R▲".
    for (const keypad::ButtonInfo &b : keypad::buttons()) {
        EXPECT_EQ(b.row, i / 3);
        EXPECT_EQ(b.column, i % 3);
        EXPECT_STREQ(b.caption, captions[i]);
        // info() must return the same table entry, not a copy, so the addresses are compared.
        EXPECT_EQ(&keypad::info(b.button), &b);
        ++i;
    }
}
