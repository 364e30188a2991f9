#include "core/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvek {
namespace {

struct Case {
    std::string message;
    std::string shown;
};

void expect_shown(const std::vector<Case>& cases) {
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(failure_text::for_dialog(message), shown) << message;
}

TEST(FailureText, TheHttpClientsTextsGetARussianSentence) {
    expect_shown({
        {"transfer closed with 999999868 bytes remaining to read",
         "Соединение прервано: сервер передал не весь файл (transfer closed with 999999868 bytes "
         "remaining to read)"},
        {"Не удалось связаться с сервером: Failed to connect to 127.0.0.1 port 1 after 0 ms: "
         "Connection refused",
         "Не удалось связаться с сервером: Не удалось подключиться к серверу (Failed to connect to "
         "127.0.0.1 port 1 after 0 ms: Connection refused)"},
        {"Operation too slow. Less than 1 bytes/sec transferred the last 120 seconds",
         "Сервер перестал присылать данные (Operation too slow. Less than 1 bytes/sec transferred "
         "the last 120 seconds)"},
        {"Operation timed out after 10001 milliseconds with 0 bytes received",
         "Сервер не ответил вовремя (Operation timed out after 10001 milliseconds with 0 bytes "
         "received)"},
        {"Protocol \"http\" not supported or disabled in libcurl",
         "Сервер перенаправил запрос на неподдерживаемый или незащищённый адрес (Protocol \"http\" "
         "not supported or disabled in libcurl)"},
        {"SSL certificate problem: unable to get local issuer certificate",
         "Сертификат сервера не прошёл проверку (SSL certificate problem: unable to get local "
         "issuer certificate)"},
        {"Recv failure: Connection reset by peer",
         "Соединение с сервером прервано (Recv failure: Connection reset by peer)"},
        {"Could not resolve host: store.invalid",
         "Адрес сервера не найден (Could not resolve host: store.invalid)"},
        {"Empty reply from server",
         "Сервер закрыл соединение, ничего не ответив (Empty reply from server)"},
        {"Redirect to https://other.example/game.zip refused: it leaves the origin of the request",
         "Сервер перенаправил запрос на другой адрес (Redirect to https://other.example/game.zip "
         "refused: it leaves the origin of the request)"},
        {"Maximum (50) redirects followed",
         "Сервер перенаправлял запрос слишком много раз (Maximum (50) redirects followed)"},
    });
}

TEST(FailureText, TheJsonAndZipReadersTextsGetARussianSentence) {
    expect_shown({
        {"[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
         "parsing value - invalid literal; last read: '<'",
         "Ответ сервера не читается ([json.exception.parse_error.101] parse error at line 1, "
         "column 1: syntax error while parsing value - invalid literal; last read: '<')"},
        {"[json.exception.type_error.302] type must be string, but is number",
         "Ответ сервера устроен не так, как ожидалось ([json.exception.type_error.302] type must "
         "be string, but is number)"},
        {"Не удалось открыть архив library/Игра/game.zip: Zip archive inconsistent",
         "Не удалось открыть архив library/Игра/game.zip: Архив повреждён (Zip archive "
         "inconsistent)"},
        {"Не удалось открыть архив a.zip: Not a zip archive",
         "Не удалось открыть архив a.zip: Файл не является ZIP-архивом (Not a zip archive)"},
        {"Повреждённый файл в архиве game.exe: CRC error",
         "Повреждённый файл в архиве game.exe: Архив повреждён: контрольная сумма не сходится "
         "(CRC error)"},
        {"Не удалось открыть архив a.zip: Read error: No such file or directory",
         "Не удалось открыть архив a.zip: Не удалось прочитать архив (Read error: No such file or "
         "directory)"},
        {"Не удалось открыть архив a.zip: No such file",
         "Не удалось открыть архив a.zip: Архив не найден (No such file)"},
    });
}

TEST(FailureText, TheFileSystemsTextsGetTheSentenceOfTheirCause) {
    expect_shown({
        {"filesystem error: cannot write file: No space left on device [library/Игра/game.zip]",
         "Недостаточно места на диске (filesystem error: cannot write file: No space left on "
         "device [library/Игра/game.zip])"},
        {"Не удалось удалить старые файлы игры: filesystem error: cannot remove all: Permission "
         "denied [library/Игра]",
         "Не удалось удалить старые файлы игры: Нет доступа к файлу или папке (filesystem error: "
         "cannot remove all: Permission denied [library/Игра])"},
        {"filesystem error: cannot create directories: Not a directory [library/Игра]",
         "На пути стоит файл, а не папка (filesystem error: cannot create directories: Not a "
         "directory [library/Игра])"},
        {"filesystem error: cannot copy: Something new [a] [b]",
         "Ошибка при работе с файлами (filesystem error: cannot copy: Something new [a] [b])"},
        {"Не удалось запустить: '/games/Игра/game.exe': Exec format error",
         "Не удалось запустить: '/games/Игра/game.exe': Файл не является программой для этой "
         "системы (Exec format error)"},
        {"Не удалось запустить: 'C:\\Игры\\game.exe': Access is denied.",
         "Не удалось запустить: 'C:\\Игры\\game.exe': Нет доступа к файлу или папке (Access is "
         "denied.)"},
    });
}

// Texts fixed in Russian, the HTTP client's status texts, names that merely hold such words and
// a server's own message stay as they are.
TEST(FailureText, OtherTextsStayAsTheyAre) {
    for (const std::string message : {
             "Неподдерживаемый формат файла игры. Ожидалось .zip или .exe.",
             "Недостаточно места на диске: нужно 300 МБ, свободно 12 МБ",
             "Ответ сервера слишком большой: больше 64 МБ",
             "Сервер перенаправил запрос на http://localhost/x.zip, а разрешён только https",
             "Не удалось связаться с сервером: 404 Client Error: Not Found for url: "
             "https://localhost:8443/games/1/download/",
             "Папка игры не найдена: library/CRC error",
             "Название игры 'Read error' нельзя использовать как имя папки на диске.",
             "Permission denied",
             "",
         }) {
        EXPECT_EQ(failure_text::for_dialog(message), message);
    }
}

TEST(FailureText, EachLineIsExplainedOnItsOwn) {
    EXPECT_EQ(failure_text::for_dialog("Не удалось скачать файл.\nRecv failure: Connection reset "
                                       "by peer\nПопробуйте ещё раз."),
              "Не удалось скачать файл.\nСоединение с сервером прервано (Recv failure: Connection "
              "reset by peer)\nПопробуйте ещё раз.");
}

}  // namespace
}  // namespace zuvek
