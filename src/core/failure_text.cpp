#include "core/failure_text.h"

#include <array>

namespace zuvek::failure_text {
namespace {

constexpr auto npos = std::string_view::npos;

struct Known {
    std::string_view begins;
    std::string_view sentence;
};

constexpr std::string_view CONNECTION_CUT = "Соединение с сервером прервано";
constexpr std::string_view NO_CONNECTION = "Не удалось подключиться к серверу";
constexpr std::string_view NO_ADDRESS = "Адрес сервера не найден";
constexpr std::string_view LATE = "Сервер не ответил вовремя";
constexpr std::string_view NOTHING_SENT = "Сервер закрыл соединение, ничего не ответив";
constexpr std::string_view BAD_CERTIFICATE = "Сертификат сервера не прошёл проверку";
constexpr std::string_view OTHER_NAME = "Сертификат сервера выдан на другой адрес";
constexpr std::string_view NO_TLS = "Не удалось установить защищённое соединение с сервером";
constexpr std::string_view BAD_REDIRECT =
    "Сервер перенаправил запрос на неподдерживаемый или незащищённый адрес";
constexpr std::string_view TOO_MANY_REDIRECTS = "Сервер перенаправлял запрос слишком много раз";
constexpr std::string_view NOT_SAVED = "Не удалось сохранить полученные данные";
constexpr std::string_view DAMAGED = "Архив повреждён";
constexpr std::string_view UNREADABLE_DATA = "Архив повреждён: сжатые данные не читаются";
constexpr std::string_view ENCRYPTED = "Архив зашифрован";
constexpr std::string_view ARCHIVE_UNREADABLE = "Не удалось прочитать архив";

// The HTTP client's texts (libcurl's own, its error codes' and the decoding's), the JSON
// reader's and the ZIP reader's.
constexpr std::array FAILURES = {
    Known{"transfer closed with ", "Соединение прервано: сервер передал не весь файл"},
    Known{"Operation too slow", "Сервер перестал присылать данные"},
    Known{"Operation timed out", LATE},
    Known{"Timeout was reached", LATE},
    Known{"Connection timed out", "Сервер не ответил на подключение вовремя"},
    Known{"Resolving timed out", "Адрес сервера не удалось найти вовремя"},
    Known{"Failed to connect to ", NO_CONNECTION},
    Known{"Couldn't connect to server", NO_CONNECTION},
    Known{"Could not resolve ", NO_ADDRESS},
    Known{"Couldn't resolve host name", NO_ADDRESS},
    Known{"Recv failure: ", CONNECTION_CUT},
    Known{"Send failure: ", CONNECTION_CUT},
    Known{"Failure when receiving data from the peer", CONNECTION_CUT},
    Known{"Failed sending data to the peer", CONNECTION_CUT},
    Known{"Connection died", CONNECTION_CUT},
    Known{"OpenSSL SSL_read: ", CONNECTION_CUT},
    Known{"Empty reply from server", NOTHING_SENT},
    Known{"Server returned nothing", NOTHING_SENT},
    Known{"SSL certificate problem: ", BAD_CERTIFICATE},
    Known{"SSL peer certificate or SSH remote key was not OK", BAD_CERTIFICATE},
    Known{"SSL: no alternative certificate subject name matches", OTHER_NAME},
    Known{"SSL: certificate subject name ", OTHER_NAME},
    Known{"OpenSSL SSL_connect: ", NO_TLS},
    Known{"SSL connect error", NO_TLS},
    Known{"schannel: ", NO_TLS},
    Known{"Protocol \"", BAD_REDIRECT},
    Known{"Redirect to ", "Сервер перенаправил запрос на другой адрес"},
    Known{"Unsupported protocol", BAD_REDIRECT},
    Known{"Maximum (", TOO_MANY_REDIRECTS},
    Known{"Number of redirects hit maximum amount", TOO_MANY_REDIRECTS},
    Known{"Weird server reply", "Сервер прислал непонятный ответ"},
    Known{"Unrecognized content encoding type", "Сервер сжал ответ неизвестным способом"},
    Known{"Failure writing output to destination", NOT_SAVED},
    Known{"Failed writing received data to disk/application", NOT_SAVED},
    Known{"Received a corrupt compressed body", "Сервер прислал повреждённые сжатые данные"},
    Known{"The compressed body ended before its end mark",
          "Соединение прервано: сжатые данные оборвались"},
    Known{"[json.exception.parse_error", "Ответ сервера не читается"},
    Known{"[json.exception.", "Ответ сервера устроен не так, как ожидалось"},
    Known{"Not a zip archive", "Файл не является ZIP-архивом"},
    Known{"Zip archive inconsistent", DAMAGED},
    Known{"CRC error", "Архив повреждён: контрольная сумма не сходится"},
    Known{"Compressed data invalid", UNREADABLE_DATA},
    Known{"Zlib error", UNREADABLE_DATA},
    Known{"Premature end of file", "Архив оборван"},
    Known{"Compression method not supported", "Архив сжат неподдерживаемым способом"},
    Known{"Encryption method not supported", ENCRYPTED},
    Known{"No password provided", ENCRYPTED},
    Known{"Wrong password provided", ENCRYPTED},
    Known{"Multi-disk zip archives not supported", "Многотомные архивы не поддерживаются"},
    Known{"Read error", ARCHIVE_UNREADABLE},
    Known{"Seek error", ARCHIVE_UNREADABLE},
    Known{"Can't open file", "Не удалось открыть архив"},
    Known{"No such file", "Архив не найден"},
    Known{"Malloc failure", "Не хватает памяти"},
};

constexpr std::string_view NO_SPACE = "Недостаточно места на диске";
constexpr std::string_view NO_ACCESS = "Нет доступа к файлу или папке";
constexpr std::string_view WRITE_PROTECTED = "Диск защищён от записи";
constexpr std::string_view NOT_FOUND = "Файл или папка не найдены";
constexpr std::string_view EXISTS = "Файл или папка с таким именем уже есть";
constexpr std::string_view NOT_EMPTY = "Папка не пуста";
constexpr std::string_view TOO_LONG = "Слишком длинное имя файла или путь";
constexpr std::string_view BUSY = "Файл занят другой программой";

// The system's words for why a file operation failed, POSIX's and Windows' (in English; a
// Russian Windows says it in Russian already). They stand after the path they concern, or
// inside a file system failure.
constexpr std::array CAUSES = {
    Known{"No space left on device", NO_SPACE},
    Known{"There is not enough space on the disk", NO_SPACE},
    Known{"Disk quota exceeded", "Превышена квота на диске"},
    Known{"Permission denied", NO_ACCESS},
    Known{"Operation not permitted", NO_ACCESS},
    Known{"Access is denied", NO_ACCESS},
    Known{"Read-only file system", WRITE_PROTECTED},
    Known{"The media is write protected", WRITE_PROTECTED},
    Known{"No such file or directory", NOT_FOUND},
    Known{"The system cannot find the file specified", NOT_FOUND},
    Known{"The system cannot find the path specified", NOT_FOUND},
    Known{"File exists", EXISTS},
    Known{"Cannot create a file when that file already exists", EXISTS},
    Known{"Directory not empty", NOT_EMPTY},
    Known{"The directory is not empty", NOT_EMPTY},
    Known{"Is a directory", "На этом месте папка, а не файл"},
    Known{"Not a directory", "На пути стоит файл, а не папка"},
    Known{"File name too long", TOO_LONG},
    Known{"The filename or extension is too long", TOO_LONG},
    Known{"Input/output error", "Ошибка чтения или записи на диске"},
    Known{"Device or resource busy", BUSY},
    Known{"Text file busy", BUSY},
    Known{"The process cannot access the file", BUSY},
    Known{"Too many open files", "Открыто слишком много файлов"},
    Known{"Exec format error", "Файл не является программой для этой системы"},
};

// How std::filesystem words its failures: "filesystem error: cannot write file: No space left
// on device [library/Игра/game.zip]". The cause inside names the sentence.
constexpr std::string_view FILESYSTEM_ERROR = "filesystem error: ";
constexpr std::string_view FILESYSTEM_FAILURE = "Ошибка при работе с файлами";

// Where `begins` first stands after ": ", or also at the line's start.
std::size_t anchored(std::string_view line, std::string_view begins, bool at_line_start) {
    for (auto at = line.find(begins); at != npos; at = line.find(begins, at + 1)) {
        if ((at == 0 && at_line_start) || (at >= 2 && line.substr(at - 2, 2) == ": "))
            return at;
    }
    return npos;
}

std::string_view cause_of(std::string_view failure) {
    for (const Known& cause : CAUSES) {
        if (failure.find(cause.begins) != npos)
            return cause.sentence;
    }
    return FILESYSTEM_FAILURE;
}

// The failure text that begins first; of two that begin at one place, the longer beginning
// tells more ("No such file or directory" rather than libzip's "No such file").
struct Found {
    std::size_t at = npos;
    std::string_view begins;
    std::string_view sentence;
};

Found first_failure(std::string_view line) {
    Found first;
    auto consider = [&](std::string_view begins, std::string_view sentence, bool at_line_start) {
        const auto at = anchored(line, begins, at_line_start);
        if (at < first.at || (at == first.at && at != npos && begins.size() > first.begins.size()))
            first = {at, begins, sentence};
    };
    for (const Known& known : FAILURES)
        consider(known.begins, known.sentence, true);
    consider(FILESYSTEM_ERROR, {}, true);
    // Alone at a line's start such words are someone's message rather than the system's.
    for (const Known& cause : CAUSES)
        consider(cause.begins, cause.sentence, false);
    return first;
}

std::string explained_line(std::string_view line) {
    const Found found = first_failure(line);
    if (found.at == npos)
        return std::string(line);
    const auto failure = line.substr(found.at);
    const auto sentence = found.begins == FILESYSTEM_ERROR ? cause_of(failure) : found.sentence;
    std::string explained(line.substr(0, found.at));
    explained.append(sentence).append(" (").append(failure).append(")");
    return explained;
}

}  // namespace

std::string for_dialog(std::string_view message) {
    std::string explained;
    for (std::size_t start = 0;;) {
        const auto end = message.find('\n', start);
        explained += explained_line(message.substr(start, end - start));
        if (end == npos)
            return explained;
        explained += '\n';
        start = end + 1;
    }
}

}  // namespace zuvek::failure_text
