#include "core/iso_date.h"

#include <chrono>
#include <cstdio>

namespace zuvek::iso_date {
namespace {

// Reads the text from left to right; every step fails without moving on mismatch.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return position_ == text_.size(); }

    std::optional<int> digits(std::size_t count) {
        if (text_.size() - position_ < count)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[position_ + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        position_ += count;
        return value;
    }

    bool skip_any_of(std::string_view characters) {
        if (at_end() || characters.find(text_[position_]) == std::string_view::npos)
            return false;
        ++position_;
        return true;
    }

    std::size_t skip_digits() {
        std::size_t count = 0;
        while (!at_end() && text_[position_] >= '0' && text_[position_] <= '9') {
            ++position_;
            ++count;
        }
        return count;
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

struct ClockTime {
    int hours = 0;
    int minutes = 0;
};

std::optional<std::chrono::year_month_day> read_date(Reader& reader) {
    auto year = reader.digits(4);
    if (!year || !reader.skip_any_of("-"))
        return std::nullopt;
    auto month = reader.digits(2);
    if (!month || !reader.skip_any_of("-"))
        return std::nullopt;
    auto day = reader.digits(2);
    if (!day)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    return date;
}

// "HH", "HH:MM" or "HH:MM:SS", the seconds with an optional fraction.
std::optional<ClockTime> read_time(Reader& reader) {
    auto hours = reader.digits(2);
    if (!hours || *hours > 23)
        return std::nullopt;
    ClockTime time{*hours, 0};
    if (!reader.skip_any_of(":"))
        return time;
    auto minutes = reader.digits(2);
    if (!minutes || *minutes > 59)
        return std::nullopt;
    time.minutes = *minutes;
    if (!reader.skip_any_of(":"))
        return time;
    auto seconds = reader.digits(2);
    if (!seconds || *seconds > 59)
        return std::nullopt;
    if (reader.skip_any_of(".,") && reader.skip_digits() == 0)
        return std::nullopt;
    return time;
}

// "Z", or a sign with "HH", "HHMM" or "HH:MM".
bool read_zone(Reader& reader) {
    if (reader.skip_any_of("Zz"))
        return true;
    if (!reader.skip_any_of("+-"))
        return false;
    auto hours = reader.digits(2);
    if (!hours || *hours > 23)
        return false;
    if (reader.at_end())
        return true;
    reader.skip_any_of(":");
    auto minutes = reader.digits(2);
    return minutes && *minutes <= 59;
}

}  // namespace

std::optional<std::string> day_month_year_time(std::string_view text) {
    Reader reader(text);
    const auto date = read_date(reader);
    if (!date)
        return std::nullopt;
    ClockTime time;
    if (!reader.at_end()) {
        if (!reader.skip_any_of("Tt "))
            return std::nullopt;
        const auto clock = read_time(reader);
        if (!clock)
            return std::nullopt;
        time = *clock;
        if (!reader.at_end() && !read_zone(reader))
            return std::nullopt;
    }
    if (!reader.at_end())
        return std::nullopt;
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%02u.%02u.%04d %02d:%02d",
                  static_cast<unsigned>(date->day()), static_cast<unsigned>(date->month()),
                  static_cast<int>(date->year()), time.hours, time.minutes);
    return std::string(formatted);
}

}  // namespace zuvek::iso_date
