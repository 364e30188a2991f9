#include "app/utils/errors.h"

#include <gtest/gtest.h>

#include "core/http/client.h"
#include "gui_support/qt_print.h"

namespace zuvek {
namespace {

using Kind = errors::ServerMessage::Kind;

struct BodyCase {
    const char* name;
    std::string body;
    Kind kind;
    QString detail;
};
void PrintTo(const BodyCase& param, std::ostream* out) {
    *out << param.name;
}

class ServerMessageTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ServerMessageTest, ReadsTheDetailOrTellsWhyThereIsNone) {
    http::Response response;
    response.status = 400;
    response.body = GetParam().body;
    const http::HttpError error(response);

    const errors::ServerMessage message = errors::read_server_message(error);

    EXPECT_EQ(message.kind, GetParam().kind);
    EXPECT_EQ(message.detail, GetParam().detail);
    const QString expected = GetParam().kind == Kind::detail                  ? GetParam().detail
                             : GetParam().kind == Kind::object_without_detail ? "no detail"
                                                                              : "not an object";
    EXPECT_EQ(errors::server_message_or(error, "no detail", "not an object"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ServerMessageTest,
    ::testing::Values(
        BodyCase{"text", R"({"detail":"Неверный пароль"})", Kind::detail, "Неверный пароль"},
        BodyCase{"field_error_list",
                 R"({"detail":[{"loc":["body","email"],"msg":"field required","type":"missing"},
                               {"loc":["body","password"],"msg":"too short"}]})",
                 Kind::detail, "field required\ntoo short"},
        BodyCase{"list_of_texts", R"({"detail":["Первая","Вторая"]})", Kind::detail,
                 "Первая\nВторая"},
        BodyCase{"object_of_fields", R"({"detail":{"email":["Занят","Неверный"],"name":"Пусто"}})",
                 Kind::detail, "email: Занят\nemail: Неверный\nname: Пусто"},
        BodyCase{"number", R"({"detail":42})", Kind::detail, "42"},
        BodyCase{"without_detail", R"({"error":"bad"})", Kind::object_without_detail, ""},
        BodyCase{"null_detail", R"({"detail":null})", Kind::object_without_detail, ""},
        BodyCase{"empty_list_detail", R"({"detail":[]})", Kind::object_without_detail, ""},
        BodyCase{"html", "<html><body>502 Bad Gateway</body></html>", Kind::not_object, ""},
        BodyCase{"json_list", R"(["detail"])", Kind::not_object, ""},
        BodyCase{"json_text", R"("detail")", Kind::not_object, ""},
        BodyCase{"empty", "", Kind::not_object, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zuvek
