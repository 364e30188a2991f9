#include "store/accounts.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>

#include "store/refusal.h"
#include "store/text.h"

namespace zuvek::store {
namespace {

constexpr std::string_view kVerifyPurpose = "verify";
constexpr std::string_view kResetPurpose = "reset";
constexpr std::int64_t kCodeLifetimeSeconds = 15 * 60;

constexpr std::string_view kUserColumns =
    "id, username, email, is_admin, is_verified, created_at, avatar_file";

User read_user(const Statement& row) {
    return User{row.integer(0),      row.text(1), row.text(2),         row.integer(3) != 0,
                row.integer(4) != 0, row.text(5), row.optional_text(6)};
}

std::optional<User> find_user(Connection& db, std::string_view where, std::string_view value) {
    auto query = db.prepare("SELECT " + std::string(kUserColumns) + " FROM users WHERE " +
                            std::string(where));
    query.bind(value);
    if (!query.step())
        return std::nullopt;
    return read_user(query);
}

std::optional<User> find_by_email(Connection& db, std::string_view email) {
    return find_user(db, "email = ?1", email);
}

std::string password_hash_of(Connection& db, std::int64_t user_id) {
    auto query = db.prepare("SELECT password_hash FROM users WHERE id = ?1");
    query.bind(user_id);
    return query.step() ? query.text(0) : std::string();
}

void check_email(std::string_view email) {
    static const std::regex pattern(
        R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})");
    if (email.size() > 254 || !std::regex_match(email.begin(), email.end(), pattern))
        throw Refusal(400, "Некорректный адрес электронной почты");
}

bool is_username_character(std::string_view character) {
    if (character.size() == 1) {
        unsigned char c = static_cast<unsigned char>(character[0]);
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    }
    // Cyrillic letters: U+0400 to U+04FF are the two-byte sequences D0 80 to D3 BF.
    unsigned char lead = static_cast<unsigned char>(character[0]);
    return character.size() == 2 && lead >= 0xd0 && lead <= 0xd3;
}

void check_username(std::string_view username) {
    bool valid = is_valid_utf8(username);
    std::size_t count = valid ? character_count(username) : 0;
    for (std::size_t pos = 0; valid && pos < username.size();) {
        std::size_t length = 1;
        while (pos + length < username.size() &&
               (static_cast<unsigned char>(username[pos + length]) & 0xc0) == 0x80)
            ++length;
        valid = is_username_character(username.substr(pos, length));
        pos += length;
    }
    if (!valid || count < 3 || count > 32)
        throw Refusal(400,
                      "Имя пользователя должно содержать от 3 до 32 символов: буквы, цифры, "
                      "«_», «-» или «.»");
}

void check_password(std::string_view password) {
    std::size_t count = is_valid_utf8(password) ? character_count(password) : 0;
    if (count < 6 || count > 128)
        throw Refusal(400, "Пароль должен содержать от 6 до 128 символов");
}

std::string normalized_code(std::string_view code) {
    return trim(code);
}

// Kinds of entries in code_events.
constexpr std::string_view kWrongCode = "wrong";
constexpr std::string_view kMailedCode = "mailed";

// How many events of one kind an account had since a moment, and when the oldest of them was.
struct Recent {
    std::int64_t count = 0;
    std::int64_t oldest = 0;
};

Recent recent_events(Connection& db, std::int64_t user_id, std::string_view kind,
                     std::int64_t since) {
    auto query = db.prepare(
        "SELECT COUNT(*), COALESCE(MIN(at), 0) FROM code_events "
        "WHERE user_id = ?1 AND kind = ?2 AND at > ?3");
    query.bind(user_id, kind, since);
    query.step();
    return {query.integer(0), query.integer(1)};
}

void record_event(Connection& db, std::int64_t user_id, std::string_view kind, std::int64_t now,
                  const CodeLimits& limits) {
    db.prepare("DELETE FROM code_events WHERE user_id = ?1 AND at <= ?2")
        .bind(user_id, now - limits.window_seconds)
        .run();
    db.prepare("INSERT INTO code_events (user_id, kind, at) VALUES (?1, ?2, ?3)")
        .bind(user_id, kind, now)
        .run();
}

// Refuses once `allowed` events of `kind` lie within the window; the client may try again when
// the oldest of them leaves it.
void refuse_beyond(Connection& db, std::int64_t user_id, std::string_view kind,
                   std::int64_t allowed, std::int64_t now, const CodeLimits& limits,
                   const std::string& what) {
    const Recent recent = recent_events(db, user_id, kind, now - limits.window_seconds);
    if (recent.count < allowed)
        return;
    const std::int64_t wait =
        std::max<std::int64_t>(1, recent.oldest + limits.window_seconds - now);
    throw TooManyRequests(
        what + " Попробуйте снова через " + std::to_string((wait + 59) / 60) + " мин.", wait);
}

// Counts a wrong attempt against the code; the caller commits it before refusing.
CodeCheck check_code(Connection& db, std::int64_t user_id, std::string_view purpose,
                     std::string_view code, std::int64_t now) {
    auto query = db.prepare(
        "SELECT code_hash, expires_at, attempts_left FROM email_codes "
        "WHERE user_id = ?1 AND purpose = ?2");
    query.bind(user_id, purpose);
    if (!query.step())
        return CodeCheck::Stale;
    const std::string expected = query.text(0);
    const bool stale = query.integer(1) < now || query.integer(2) <= 0;
    if (stale) {
        db.prepare("DELETE FROM email_codes WHERE user_id = ?1 AND purpose = ?2")
            .bind(user_id, purpose)
            .run();
        return CodeCheck::Stale;
    }
    if (!is_decimal(code, 6) || code.size() != 6 ||
        !constant_time_equal(sha256_hex(code), expected)) {
        db.prepare(
              "UPDATE email_codes SET attempts_left = attempts_left - 1 "
              "WHERE user_id = ?1 AND purpose = ?2")
            .bind(user_id, purpose)
            .run();
        return CodeCheck::Wrong;
    }
    db.prepare("DELETE FROM email_codes WHERE user_id = ?1 AND purpose = ?2")
        .bind(user_id, purpose)
        .run();
    return CodeCheck::Accepted;
}

void refuse_unless_accepted(CodeCheck check) {
    if (check == CodeCheck::Stale)
        throw Refusal(400, "Код устарел или не запрашивался. Запросите новый код.");
    if (check == CodeCheck::Wrong)
        throw Refusal(400, "Неверный код");
}

bool username_taken(Connection& db, std::string_view username, std::int64_t except_id) {
    auto query = db.prepare("SELECT 1 FROM users WHERE username = ?1 AND id != ?2");
    query.bind(username, except_id);
    return query.step();
}

std::string_view bearer_token(std::string_view header) {
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size() || ascii_lower(header.substr(0, kScheme.size())) != kScheme)
        return {};
    return header.substr(kScheme.size());
}

}  // namespace

Accounts::Accounts(Database& database, Outbox& outbox, AccountRules rules)
    : database_(database), outbox_(outbox), rules_(std::move(rules)) {}

void Accounts::mail_code(const User& user, std::string_view purpose, const std::string& code) {
    if (purpose == kVerifyPurpose)
        outbox_.send(user.email, "Подтверждение регистрации", "Ваш код подтверждения: " + code);
    else
        outbox_.send(user.email, "Восстановление пароля", "Ваш код для сброса пароля: " + code);
}

std::string Accounts::issue_code(Connection& db, std::int64_t user_id, std::string_view purpose) {
    const std::int64_t now = rules_.clock();
    const CodeLimits& limits = rules_.codes;
    refuse_beyond(db, user_id, kMailedCode, 1 + limits.reissues_per_window, now, limits,
                  "Слишком много запросов кода на этот адрес.");
    record_event(db, user_id, kMailedCode, now, limits);
    std::string code = random_code();
    db.prepare(
          "INSERT INTO email_codes (user_id, purpose, code_hash, expires_at, attempts_left) "
          "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, purpose) DO UPDATE SET "
          "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
          "attempts_left = excluded.attempts_left")
        .bind(user_id, purpose, sha256_hex(code), now + kCodeLifetimeSeconds, limits.tries_per_code)
        .run();
    return code;
}

// Past the account's limit of wrong codes even the right one is refused, so that re-issuing
// codes cannot buy more guesses.
CodeCheck Accounts::try_code(Connection& db, std::int64_t user_id, std::string_view purpose,
                             std::string_view code) {
    const std::int64_t now = rules_.clock();
    const CodeLimits& limits = rules_.codes;
    refuse_beyond(db, user_id, kWrongCode, limits.wrong_tries_per_window, now, limits,
                  "Слишком много неверных попыток ввода кода.");
    const CodeCheck result = check_code(db, user_id, purpose, normalized_code(code), now);
    if (result == CodeCheck::Wrong)
        record_event(db, user_id, kWrongCode, now, limits);
    return result;
}

void Accounts::register_user(std::string_view raw_email, std::string_view raw_username,
                             std::string_view password) {
    const std::string email = trim(raw_email);
    const std::string username = trim(raw_username);
    check_email(email);
    const bool resend = !rules_.resend_password.empty() && password == rules_.resend_password;
    std::optional<std::string> new_hash;
    if (!resend) {
        check_username(username);
        check_password(password);
        new_hash = hash_password(password, rules_.password_cost);
    }
    auto [user, code] = database_.transaction([&](Connection& db) {
        auto existing = find_by_email(db, email);
        if (existing && existing->is_verified)
            throw Refusal(400, "Пользователь с такой почтой уже зарегистрирован");
        if (!existing && resend)
            throw Refusal(400, "Этот пароль нельзя использовать, выберите другой");
        if (new_hash) {
            if (username_taken(db, username, existing ? existing->id : 0))
                throw Refusal(400, "Имя пользователя уже занято");
            if (existing) {
                // Whoever confirms the address with the new code owns the account.
                db.prepare("UPDATE users SET username = ?1, password_hash = ?2 WHERE id = ?3")
                    .bind(username, *new_hash, existing->id)
                    .run();
            } else {
                db.prepare(
                      "INSERT INTO users (username, email, password_hash, created_at) "
                      "VALUES (?1, ?2, ?3, ?4)")
                    .bind(username, email, *new_hash, now_iso8601())
                    .run();
            }
        }
        User account = *find_by_email(db, email);
        return std::pair{account, issue_code(db, account.id, kVerifyPurpose)};
    });
    mail_code(user, kVerifyPurpose, code);
}

void Accounts::verify_email(std::string_view raw_email, std::string_view code) {
    const std::string email = trim(raw_email);
    auto check = database_.transaction([&](Connection& db) {
        auto user = find_by_email(db, email);
        if (!user)
            return CodeCheck::Stale;
        if (user->is_verified)
            throw Refusal(400, "Почта уже подтверждена");
        auto result = try_code(db, user->id, kVerifyPurpose, code);
        if (result == CodeCheck::Accepted)
            db.prepare("UPDATE users SET is_verified = 1 WHERE id = ?1").bind(user->id).run();
        return result;
    });
    refuse_unless_accepted(check);
}

SignIn Accounts::login(std::string_view raw_login, std::string_view password) {
    const std::string login = trim(raw_login);
    auto found =
        database_.transaction([&](Connection& db) -> std::optional<std::pair<User, std::string>> {
            auto user = find_user(db, "username = ?1 OR email = ?1", login);
            if (!user)
                return std::nullopt;
            return std::pair{*user, password_hash_of(db, user->id)};
        });
    if (!found || !verify_password(password, found->second))
        throw Refusal(401, "Неверный логин или пароль");
    const User& user = found->first;
    if (!user.is_verified)
        throw Refusal(403, "Почта не подтверждена. Введите код из письма, чтобы войти.");
    std::string token = random_hex(32);
    database_.transaction([&](Connection& db) {
        db.prepare("INSERT INTO tokens (token_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
            .bind(sha256_hex(token), user.id, iso8601(rules_.clock()))
            .run();
    });
    return SignIn{token, user};
}

void Accounts::forgot_password(std::string_view raw_email) {
    const std::string email = trim(raw_email);
    auto [user, code] = database_.transaction([&](Connection& db) {
        auto account = find_by_email(db, email);
        if (!account)
            throw Refusal(404, "Пользователь с такой почтой не найден");
        return std::pair{*account, issue_code(db, account->id, kResetPurpose)};
    });
    mail_code(user, kResetPurpose, code);
}

void Accounts::reset_password(std::string_view raw_email, std::string_view code,
                              std::string_view new_password) {
    const std::string email = trim(raw_email);
    check_password(new_password);
    // The code is spent before the hash is computed: a guess must not cost the server a hash.
    auto [check, user_id] = database_.transaction([&](Connection& db) {
        auto user = find_by_email(db, email);
        if (!user)
            return std::pair{CodeCheck::Stale, std::int64_t{0}};
        return std::pair{try_code(db, user->id, kResetPurpose, code), user->id};
    });
    refuse_unless_accepted(check);
    const std::string new_hash = hash_password(new_password, rules_.password_cost);
    database_.transaction([&](Connection& db) {
        // The code came through the mailbox, which also confirms the address.
        db.prepare("UPDATE users SET password_hash = ?1, is_verified = 1 WHERE id = ?2")
            .bind(new_hash, user_id)
            .run();
        db.prepare("DELETE FROM tokens WHERE user_id = ?1").bind(user_id).run();
    });
}

User Accounts::authenticate(std::string_view authorization_header) {
    std::string_view token = bearer_token(authorization_header);
    if (token.empty())
        throw Refusal(401, "Требуется авторизация");
    const std::string token_hash = sha256_hex(token);
    const std::int64_t issued_after = rules_.clock() - rules_.token_lifetime_seconds;
    auto user = database_.transaction([&](Connection& db) -> std::optional<User> {
        db.prepare(
              "DELETE FROM tokens WHERE token_hash = ?1 AND "
              "CAST(strftime('%s', created_at) AS INTEGER) <= ?2")
            .bind(token_hash, issued_after)
            .run();
        auto query = db.prepare("SELECT " + std::string(kUserColumns) +
                                " FROM users WHERE id = "
                                "(SELECT user_id FROM tokens WHERE token_hash = ?1)");
        query.bind(token_hash);
        if (!query.step())
            return std::nullopt;
        return read_user(query);
    });
    if (!user)
        throw Refusal(401, "Недействительный токен. Войдите снова.");
    return *user;
}

void Accounts::logout(std::string_view authorization_header) {
    authenticate(authorization_header);
    database_.transaction([&](Connection& db) {
        db.prepare("DELETE FROM tokens WHERE token_hash = ?1")
            .bind(sha256_hex(bearer_token(authorization_header)))
            .run();
    });
}

std::vector<std::pair<FileKind, std::string>> Accounts::delete_user(std::int64_t user_id) {
    return database_.transaction([&](Connection& db) {
        std::vector<std::pair<FileKind, std::string>> files;
        auto avatar =
            db.prepare("SELECT avatar_file FROM users WHERE id = ?1 AND avatar_file IS NOT NULL");
        avatar.bind(user_id);
        if (avatar.step())
            files.emplace_back(FileKind::Avatar, avatar.text(0));
        // Approved submissions share their files with published games, which stay.
        auto pending = db.prepare(
            "SELECT cover_file, package_file FROM submissions "
            "WHERE developer_id = ?1 AND status = 'pending'");
        pending.bind(user_id);
        while (pending.step()) {
            if (auto cover = pending.optional_text(0))
                files.emplace_back(FileKind::Cover, *cover);
            if (auto package = pending.optional_text(1))
                files.emplace_back(FileKind::Package, *package);
        }
        db.prepare("DELETE FROM users WHERE id = ?1").bind(user_id).run();
        return files;
    });
}

std::optional<std::string> Accounts::set_avatar(std::int64_t user_id,
                                                const std::optional<std::string>& stored_name) {
    return database_.transaction([&](Connection& db) {
        auto query = db.prepare("SELECT avatar_file FROM users WHERE id = ?1");
        query.bind(user_id);
        std::optional<std::string> previous = query.step() ? query.optional_text(0) : std::nullopt;
        db.prepare("UPDATE users SET avatar_file = ?1 WHERE id = ?2")
            .bind(stored_name, user_id)
            .run();
        return previous;
    });
}

User Accounts::create_confirmed(std::string_view username, std::string_view email,
                                std::string_view password, bool is_admin) {
    const std::string hash = hash_password(password, rules_.password_cost);
    return database_.transaction([&](Connection& db) {
        db.prepare(
              "INSERT INTO users (username, email, password_hash, is_admin, is_verified, "
              "created_at) VALUES (?1, ?2, ?3, ?4, 1, ?5)")
            .bind(username, email, hash, is_admin, now_iso8601())
            .run();
        return *find_by_email(db, email);
    });
}

bool Accounts::has_any_user() {
    return database_.transaction(
        [](Connection& db) { return db.prepare("SELECT 1 FROM users LIMIT 1").step(); });
}

}  // namespace zuvek::store
