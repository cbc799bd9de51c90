#include "app/list_item_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string repeated(size_t count, char16_t unit) {
    return std::u16string(count, unit);
}

struct DisplayCase {
    const char* name;
    std::u16string full;
    std::u16string shown;
};

TEST(MessageDisplayText, ShortTextsWholeLongOnesCutTo124UnitsAndThreeFullStops) {
    const std::u16string emoji = u"\U0001F600";  // a surrogate pair
    const DisplayCase cases[] = {
        {"empty", u"", u""},
        {"short", u"\u6211\u5728\u5FD9", u"\u6211\u5728\u5FD9"},
        {"126 units", repeated(126, u'a'), repeated(126, u'a')},
        {"exactly 127", repeated(127, u'b'), repeated(127, u'b')},
        {"128", repeated(128, u'c'), repeated(124, u'c') + u"..."},
        {"2047", repeated(2047, u'd'), repeated(124, u'd') + u"..."},
        // Line breaks are ordinary units here; the list draws them as spaces.
        {"line breaks kept", u"one\r\ntwo\nthree", u"one\r\ntwo\nthree"},
        {"line breaks counted", repeated(63, u'e') + u"\r\n" + repeated(63, u'f'),
         repeated(63, u'e') + u"\r\n" + repeated(59, u'f') + u"..."},
        {"pair whole before the cut", repeated(122, u'g') + emoji + repeated(10, u'g'),
         repeated(122, u'g') + emoji + u"..."},
        {"pair across the cut stays out", repeated(123, u'h') + emoji + repeated(10, u'h'),
         repeated(123, u'h') + u"..."},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string shown = messageDisplayText(c.full);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), kMaxDisplayUnits);
    }
}

}  // namespace
