#include "store/outbox.h"

#include <cctype>
#include <fstream>

#include "store/log.h"
#include "store/text.h"

namespace zuvek::store {

Outbox::Outbox(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::filesystem::path Outbox::file_for(std::string_view address) const {
    // Addresses are checked before mail is sent; the name is still built from safe
    // characters only, so that no address can name a path.
    std::string name;
    for (char c : ascii_lower(address)) {
        bool safe = std::isalnum(static_cast<unsigned char>(c)) || c == '@' || c == '.' ||
                    c == '_' || c == '-' || c == '+';
        name.push_back(safe ? c : '_');
    }
    if (name.empty() || name.front() == '.')
        name.insert(0, "_");
    return folder_ / (name + ".txt");
}

void Outbox::send(std::string_view address, std::string_view subject, std::string_view body) {
    std::string mail = "Кому: " + std::string(address) + "\nТема: " + std::string(subject) +
                       "\nДата: " + now_iso8601() + "\n\n" + std::string(body) + "\n";
    std::lock_guard lock(mutex_);
    std::ofstream(file_for(address), std::ios::binary | std::ios::trunc) << mail;
    log_line("[Mail] " + std::string(address) + ": " + std::string(subject) + " | " +
             std::string(body));
}

}  // namespace zuvek::store
