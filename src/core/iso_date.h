#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvek::iso_date {

// Reads an ISO 8601 date ("2024-03-05", taken as midnight) or date and time
// ("2024-03-05T14:07:09"; "T", "t" or a space between them; minutes and seconds optional, a
// fraction of a second and a zone designator "Z", "+03", "+0300" or "+03:00" accepted) and gives
// it as day.month.year hours:minutes, "05.03.2024 14:07". The clock time is the one written: a
// zone designator is not converted. Nothing when the text is not such a date.
std::optional<std::string> day_month_year_time(std::string_view text);

}  // namespace zuvek::iso_date
