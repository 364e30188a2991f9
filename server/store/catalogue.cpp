#include "store/catalogue.h"

#include "store/quota.h"
#include "store/refusal.h"
#include "store/text.h"

namespace zuvek::store {
namespace {

constexpr std::string_view kGameQuery =
    "SELECT g.id, g.title, g.description, g.price, g.version, g.cover_file, g.package_file, "
    "g.package_name, g.package_size, g.developer_id, u.username, g.created_at, g.updated_at "
    "FROM games g LEFT JOIN users u ON u.id = g.developer_id ";

constexpr std::string_view kSubmissionQuery =
    "SELECT s.id, s.title, s.description, s.price, s.version, s.cover_file, s.package_file, "
    "s.package_name, s.package_size, s.developer_id, u.username, s.game_id, s.status, "
    "s.created_at, s.reviewed_at FROM submissions s JOIN users u ON u.id = s.developer_id ";

// Columns 1 to 8 of both queries.
Release read_release(const Statement& row) {
    return Release{row.text(1), row.text(2),          row.integer(3),
                   row.text(4), row.optional_text(5), row.optional_text(6).value_or(""),
                   row.text(7), row.integer(8)};
}

Game read_game(const Statement& row) {
    return Game{row.integer(0),        read_release(row), row.optional_integer(9),
                row.optional_text(10), row.text(11),      row.text(12)};
}

Submission read_submission(const Statement& row) {
    return Submission{row.integer(0), read_release(row),        row.integer(9),
                      row.text(10),   row.optional_integer(11), row.text(12),
                      row.text(13),   row.optional_text(14)};
}

template <typename Record, typename Read, typename... Args>
std::vector<Record> read_all(Connection& db, std::string_view sql, Read read, const Args&... args) {
    auto query = db.prepare(sql);
    query.bind(args...);
    std::vector<Record> records;
    while (query.step())
        records.push_back(read(query));
    return records;
}

std::optional<Game> find_game(Connection& db, std::int64_t game_id) {
    auto games =
        read_all<Game>(db, std::string(kGameQuery) + "WHERE g.id = ?1", read_game, game_id);
    if (games.empty())
        return std::nullopt;
    return games.front();
}

Game existing_game(Connection& db, std::int64_t game_id) {
    auto game = find_game(db, game_id);
    if (!game)
        throw Refusal(404, "Игра не найдена");
    return *game;
}

Submission existing_submission(Connection& db, std::int64_t submission_id) {
    auto found = read_all<Submission>(db, std::string(kSubmissionQuery) + "WHERE s.id = ?1",
                                      read_submission, submission_id);
    if (found.empty())
        throw Refusal(404, "Заявка не найдена");
    return found.front();
}

Submission pending_submission(Connection& db, std::int64_t submission_id) {
    Submission submission = existing_submission(db, submission_id);
    if (submission.status != "pending")
        throw Refusal(400, "Заявка уже рассмотрена");
    return submission;
}

bool owns(Connection& db, std::int64_t user_id, std::int64_t game_id) {
    auto query = db.prepare("SELECT 1 FROM library WHERE user_id = ?1 AND game_id = ?2");
    query.bind(user_id, game_id);
    return query.step();
}

void refuse_if_owned(Connection& db, std::int64_t user_id, std::int64_t game_id) {
    if (owns(db, user_id, game_id))
        throw Refusal(400, "Игра уже в библиотеке");
}

void add_owned(Connection& db, std::int64_t user_id, std::int64_t game_id) {
    db.prepare("INSERT OR IGNORE INTO library (user_id, game_id, added_at) VALUES (?1, ?2, ?3)")
        .bind(user_id, game_id, now_iso8601())
        .run();
}

std::int64_t insert_game(Connection& db, const Release& r, std::optional<std::int64_t> developer) {
    const std::string now = now_iso8601();
    db.prepare(
          "INSERT INTO games (title, description, price, version, cover_file, package_file, "
          "package_name, package_size, developer_id, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10)")
        .bind(r.title, r.description, r.price, r.version, r.cover_file, r.package_file,
              r.package_name, r.package_size, developer, now)
        .run();
    return db.last_insert_id();
}

// Replaces the game's release; returns the files of the old one.
StoredFiles update_game(Connection& db, const Game& game, const Release& r) {
    db.prepare(
          "UPDATE games SET title = ?1, description = ?2, price = ?3, version = ?4, "
          "cover_file = COALESCE(?5, cover_file), package_file = ?6, package_name = ?7, "
          "package_size = ?8, updated_at = ?9 WHERE id = ?10")
        .bind(r.title, r.description, r.price, r.version, r.cover_file, r.package_file,
              r.package_name, r.package_size, now_iso8601(), game.id)
        .run();
    StoredFiles stale{{FileKind::Package, game.release.package_file}};
    if (r.cover_file && game.release.cover_file)
        stale.emplace_back(FileKind::Cover, *game.release.cover_file);
    return stale;
}

void refuse_unless_developer(Connection& db, std::int64_t developer_id, std::int64_t game_id) {
    if (existing_game(db, game_id).developer_id != developer_id)
        throw Refusal(403, "Новую версию можно предложить только для своей игры");
}

Payment read_payment(const Statement& row) {
    return Payment{row.integer(0), row.integer(1), row.integer(2),
                   row.text(3),    row.text(4),    row.optional_text(5)};
}

Payment find_payment(Connection& db, std::int64_t user_id, std::int64_t payment_id) {
    auto found =
        read_all<Payment>(db,
                          "SELECT id, game_id, amount, status, created_at, paid_at FROM payments "
                          "WHERE id = ?1 AND user_id = ?2",
                          read_payment, payment_id, user_id);
    if (found.empty())
        throw Refusal(404, "Платёж не найден");
    return found.front();
}

}  // namespace

std::vector<Game> Catalogue::games() {
    return database_.transaction([](Connection& db) {
        return read_all<Game>(db, std::string(kGameQuery) + "ORDER BY g.id", read_game);
    });
}

std::int64_t Catalogue::publish(const Release& release, std::optional<std::int64_t> developer_id) {
    return database_.transaction(
        [&](Connection& db) { return insert_game(db, release, developer_id); });
}

std::vector<Game> Catalogue::library(std::int64_t user_id) {
    return database_.transaction([&](Connection& db) {
        return read_all<Game>(db,
                              std::string(kGameQuery) +
                                  "JOIN library l ON l.game_id = g.id WHERE l.user_id = ?1 "
                                  "ORDER BY l.added_at, g.id",
                              read_game, user_id);
    });
}

void Catalogue::add_to_library(std::int64_t user_id, std::int64_t game_id) {
    database_.transaction([&](Connection& db) {
        existing_game(db, game_id);
        refuse_if_owned(db, user_id, game_id);
        add_owned(db, user_id, game_id);
    });
}

Game Catalogue::downloadable_game(std::int64_t user_id, std::int64_t game_id) {
    return database_.transaction([&](Connection& db) {
        Game game = existing_game(db, game_id);
        if (!owns(db, user_id, game_id) && game.developer_id != user_id)
            throw Refusal(403, "Игры нет в вашей библиотеке");
        return game;
    });
}

std::vector<Game> Catalogue::published_by(std::int64_t developer_id) {
    return database_.transaction([&](Connection& db) {
        return read_all<Game>(db,
                              std::string(kGameQuery) + "WHERE g.developer_id = ?1 ORDER BY g.id",
                              read_game, developer_id);
    });
}

void Catalogue::check_may_update(std::int64_t developer_id, std::int64_t game_id) {
    database_.transaction(
        [&](Connection& db) { refuse_unless_developer(db, developer_id, game_id); });
}

std::int64_t Catalogue::submit(std::int64_t developer_id, std::optional<std::int64_t> game_id,
                               const Release& r, std::uint64_t pending_quota_bytes) {
    return database_.transaction([&](Connection& db) {
        if (game_id)
            refuse_unless_developer(db, developer_id, *game_id);
        // Files waiting for moderation cost the server's disk until an administrator gets to
        // them.
        refuse_over_quota(db, developer_id,
                          static_cast<std::uint64_t>(r.package_size + r.cover_size), 0,
                          pending_quota_bytes,
                          "Заявки, ожидающие модерации, займут больше места, чем положено "
                          "одному аккаунту (" +
                              std::to_string(pending_quota_bytes >> 20) +
                              " МБ). Дождитесь решения по прежним заявкам.");
        db.prepare(
              "INSERT INTO submissions (developer_id, game_id, title, description, price, "
              "version, cover_file, package_file, package_name, package_size, cover_size, "
              "status, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'pending', ?12)")
            .bind(developer_id, game_id, r.title, r.description, r.price, r.version, r.cover_file,
                  r.package_file, r.package_name, r.package_size, r.cover_size, now_iso8601())
            .run();
        return db.last_insert_id();
    });
}

void Catalogue::withdraw(std::int64_t submission_id) {
    database_.transaction([&](Connection& db) {
        db.prepare("DELETE FROM submissions WHERE id = ?1").bind(submission_id).run();
    });
}

std::vector<Submission> Catalogue::submissions_of(std::int64_t developer_id) {
    return database_.transaction([&](Connection& db) {
        return read_all<Submission>(
            db, std::string(kSubmissionQuery) + "WHERE s.developer_id = ?1 ORDER BY s.id",
            read_submission, developer_id);
    });
}

std::vector<Submission> Catalogue::pending() {
    return database_.transaction([](Connection& db) {
        return read_all<Submission>(
            db, std::string(kSubmissionQuery) + "WHERE s.status = 'pending' ORDER BY s.id",
            read_submission);
    });
}

Submission Catalogue::submission(std::int64_t submission_id) {
    return database_.transaction(
        [&](Connection& db) { return existing_submission(db, submission_id); });
}

StoredFiles Catalogue::approve(std::int64_t submission_id) {
    return database_.transaction([&](Connection& db) {
        Submission submission = pending_submission(db, submission_id);
        StoredFiles stale;
        std::int64_t game_id = 0;
        if (submission.game_id) {
            Game game = existing_game(db, *submission.game_id);
            stale = update_game(db, game, submission.release);
            game_id = game.id;
        } else {
            game_id = insert_game(db, submission.release, submission.developer_id);
        }
        db.prepare(
              "UPDATE submissions SET status = 'approved', reviewed_at = ?1, game_id = ?2 "
              "WHERE id = ?3")
            .bind(now_iso8601(), game_id, submission_id)
            .run();
        return stale;
    });
}

StoredFiles Catalogue::reject(std::int64_t submission_id) {
    return database_.transaction([&](Connection& db) {
        Submission submission = pending_submission(db, submission_id);
        StoredFiles files;
        if (submission.release.cover_file)
            files.emplace_back(FileKind::Cover, *submission.release.cover_file);
        if (submission.has_package())
            files.emplace_back(FileKind::Package, submission.release.package_file);
        db.prepare(
              "UPDATE submissions SET status = 'rejected', reviewed_at = ?1, cover_file = NULL, "
              "package_file = NULL WHERE id = ?2")
            .bind(now_iso8601(), submission_id)
            .run();
        return files;
    });
}

Payment Catalogue::create_payment(std::int64_t user_id, std::int64_t game_id) {
    return database_.transaction([&](Connection& db) {
        Game game = existing_game(db, game_id);
        refuse_if_owned(db, user_id, game_id);
        db.prepare(
              "INSERT INTO payments (user_id, game_id, amount, status, created_at) "
              "VALUES (?1, ?2, ?3, 'pending', ?4)")
            .bind(user_id, game_id, game.release.price, now_iso8601())
            .run();
        return find_payment(db, user_id, db.last_insert_id());
    });
}

Payment Catalogue::check_payment(std::int64_t user_id, std::int64_t payment_id) {
    return database_.transaction([&](Connection& db) {
        Payment payment = find_payment(db, user_id, payment_id);
        if (payment.status == "pending") {
            db.prepare("UPDATE payments SET status = 'paid', paid_at = ?1 WHERE id = ?2")
                .bind(now_iso8601(), payment_id)
                .run();
            add_owned(db, user_id, payment.game_id);
        }
        return find_payment(db, user_id, payment_id);
    });
}

}  // namespace zuvek::store
