#pragma once

#include <string>
#include <string_view>

// Failure texts for a Russian reader. The HTTP client, the JSON reader, the ZIP reader and the
// file system word their failures in English ("transfer closed with 12 bytes remaining to
// read"); a message for a dialog gets a short Russian sentence in front of such a text, which
// stays in parentheses for support: "Соединение прервано: сервер передал не весь файл
// (transfer closed with 12 bytes remaining to read)". Console lines keep the texts as they are.
namespace zuvek::failure_text {

// `message` with every failure text it holds explained. A failure text is known by how it
// begins, at the start of a line or after ": " (the launcher's own words end so before they
// quote one), and runs to the end of its line. Other text stays as it is.
std::string for_dialog(std::string_view message);

}  // namespace zuvek::failure_text
