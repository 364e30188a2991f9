#include "core/record_fields.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zuvek::record_fields {
namespace {

const json RECORD = {{"title", "Тайга"}, {"version", 2},     {"size", 12.75}, {"none", nullptr},
                     {"big", 1e300},     {"negative", -3.9}, {"flag", true},  {"text_number", "7"}};

TEST(RecordFields, TextTakesStringsAsTheyAreAndOtherValuesAsJson) {
    EXPECT_EQ(text(RECORD, "title"), "Тайга");
    EXPECT_EQ(text(RECORD, "version"), "2");
    EXPECT_EQ(text(RECORD, "flag"), "true");
    EXPECT_EQ(text(RECORD, "none"), std::nullopt);
    EXPECT_EQ(text(RECORD, "absent"), std::nullopt);
    EXPECT_EQ(text(json::array({1}), "title"), std::nullopt);
}

TEST(RecordFields, NumbersOnlyFromNumbers) {
    EXPECT_EQ(number(RECORD, "size"), 12.75);
    EXPECT_EQ(number(RECORD, "version"), 2.0);
    EXPECT_EQ(number(RECORD, "text_number"), std::nullopt);
    EXPECT_EQ(number(RECORD, "none"), std::nullopt);
    EXPECT_EQ(integer(RECORD, "version"), 2);
    EXPECT_EQ(integer(RECORD, "size"), 12);
    EXPECT_EQ(integer(RECORD, "negative"), -3);
    EXPECT_EQ(integer(RECORD, "big"), std::nullopt);
    EXPECT_EQ(integer(RECORD, "text_number"), std::nullopt);
}

TEST(RecordFields, ListRefusesAnythingButAnArray) {
    const json games = json::array({RECORD});
    EXPECT_EQ(&list(games), &games);
    EXPECT_THROW(list(RECORD), std::runtime_error);
    EXPECT_THROW(list(json("[]")), std::runtime_error);
}

}  // namespace
}  // namespace zuvek::record_fields
