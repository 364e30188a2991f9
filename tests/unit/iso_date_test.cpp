#include "core/iso_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zuvek {
namespace {

struct DateCase {
    std::string text;
    std::optional<std::string> shown;
};

TEST(IsoDate, ShowsDayMonthYearAndTheClockTimeAsWritten) {
    const DateCase cases[] = {
        {"2024-03-05T14:07:09", "05.03.2024 14:07"},
        {"2024-03-05", "05.03.2024 00:00"},
        {"2024-03-05 14:07:09", "05.03.2024 14:07"},
        {"2024-03-05t09:30", "05.03.2024 09:30"},
        {"2024-03-05T14", "05.03.2024 14:00"},
        {"2024-12-31T23:59:59.999999", "31.12.2024 23:59"},
        {"2024-03-05T14:07:09,5", "05.03.2024 14:07"},
        {"2024-03-05T14:07:09Z", "05.03.2024 14:07"},
        {"2024-03-05T14:07:09.123+03:00", "05.03.2024 14:07"},
        {"2024-03-05T23:30:00-0500", "05.03.2024 23:30"},
        {"2024-03-05T01:02:03+05", "05.03.2024 01:02"},
        {"2024-02-29T00:00:00", "29.02.2024 00:00"},
        {"0999-01-01", "01.01.0999 00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iso_date::day_month_year_time(c.text), c.shown) << c.text;
}

TEST(IsoDate, RefusesWhatIsNoDate) {
    const char* refused[] = {
        "",
        "вчера",
        "garbage",
        "2024-3-5",
        "05.03.2024",
        "2024-13-01",
        "2023-02-29",
        "2024-04-31",
        "2024-03-00",
        "2024-03-05T",
        "2024-03-05T24:00",
        "2024-03-05T14:60",
        "2024-03-05T14:07:61",
        "2024-03-05T14:07:09.",
        "2024-03-05T14:07:09+",
        "2024-03-05T14:07:09+3",
        "2024-03-05T14:07:09+03:75",
        "2024-03-05T14:07:09 junk",
        "2024-03-05x14:07",
        " 2024-03-05",
        "2024-03-05 ",
    };
    for (const char* text : refused)
        EXPECT_EQ(iso_date::day_month_year_time(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace zuvek
