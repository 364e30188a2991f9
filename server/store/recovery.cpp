#include "store/recovery.h"

#include <map>
#include <set>

#include "store/context.h"
#include "store/log.h"

namespace zuvek::store {
namespace {

std::map<FileKind, std::set<std::string>> named_files(Database& database) {
    return database.transaction([](Connection& db) {
        std::map<FileKind, std::set<std::string>> named;
        const std::pair<FileKind, const char*> queries[] = {
            {FileKind::Avatar, "SELECT avatar_file FROM users"},
            {FileKind::Cover,
             "SELECT cover_file FROM games UNION SELECT cover_file FROM submissions"},
            {FileKind::Package,
             "SELECT package_file FROM games UNION SELECT package_file FROM submissions"}};
        for (const auto& [kind, sql] : queries) {
            auto rows = db.prepare(sql);
            named[kind];
            while (rows.step())
                if (auto name = rows.optional_text(0))
                    named[kind].insert(*name);
        }
        return named;
    });
}

}  // namespace

void remove_leftovers(Context& context) {
    std::size_t removed = context.files.remove_uploads();
    for (const auto& [kind, names] : named_files(context.database))
        removed += context.files.remove_unnamed(kind, names);
    if (removed > 0)
        log_line("[Server] Удалены файлы, оставшиеся от прерванной работы: " +
                 std::to_string(removed));
}

}  // namespace zuvek::store
