#include "store/accounts.h"

#include <algorithm>
#include <ctime>
#include <regex>

#include "store/quota.h"
#include "store/refusal.h"
#include "store/text.h"
#include "store/usernames.h"

namespace zuvek::store {
namespace {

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

// A registration waiting for its code: each has its own, and only its own code confirms it.
struct Registration {
    std::int64_t id = 0;
    std::string email;
    std::string username;
    std::string password_hash;
    std::string created_at;
    std::string code_hash;
    std::int64_t code_expires_at = 0;
    std::int64_t code_attempts_left = 0;

    bool code_is_live(std::int64_t now) const {
        return !code_hash.empty() && code_expires_at >= now && code_attempts_left > 0;
    }
};

constexpr std::string_view kRegistrationQuery =
    "SELECT id, email, username, password_hash, created_at, code_hash, code_expires_at, "
    "code_attempts_left FROM registrations ";

template <typename... Args>
std::vector<Registration> find_registrations(Connection& db, std::string_view where,
                                             const Args&... args) {
    auto query = db.prepare(std::string(kRegistrationQuery) + std::string(where));
    query.bind(args...);
    std::vector<Registration> found;
    while (query.step())
        found.push_back({query.integer(0), query.text(1), query.text(2), query.text(3),
                         query.text(4), query.text(5), query.integer(6), query.integer(7)});
    return found;
}

void check_email(std::string_view email) {
    static const std::regex pattern(
        R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})");
    if (email.size() > 254 || !std::regex_match(email.begin(), email.end(), pattern))
        throw Refusal(400, "Некорректный адрес электронной почты");
}

void check_password(std::string_view password) {
    std::size_t count = is_valid_utf8(password) ? character_count(password) : 0;
    if (count < 6 || count > 128)
        throw Refusal(400, "Пароль должен содержать от 6 до 128 символов");
}

bool is_well_formed_code(std::string_view code) {
    return code.size() == 6 && is_decimal(code, 6);
}

// Kinds of entries in address_events.
constexpr std::string_view kWrongCode = "wrong";
constexpr std::string_view kMailedCode = "mailed";

// How many events of one kind an address had since a moment, and when the oldest of them was.
struct Recent {
    std::int64_t count = 0;
    std::int64_t oldest = 0;
};

Recent recent_events(Connection& db, std::string_view address, std::string_view kind,
                     std::int64_t since) {
    auto query = db.prepare(
        "SELECT COUNT(*), COALESCE(MIN(at), 0) FROM address_events "
        "WHERE address = ?1 AND kind = ?2 AND at > ?3");
    query.bind(address, kind, since);
    query.step();
    return {query.integer(0), query.integer(1)};
}

void record_event(Connection& db, std::string_view address, std::string_view kind, std::int64_t now,
                  const CodeLimits& limits) {
    db.prepare("DELETE FROM address_events WHERE address = ?1 AND at <= ?2")
        .bind(address, now - limits.window_seconds)
        .run();
    db.prepare("INSERT INTO address_events (address, kind, at) VALUES (?1, ?2, ?3)")
        .bind(address, kind, now)
        .run();
}

// Refuses once `allowed` events of `kind` lie within the window; the client may try again when
// the oldest of them leaves it.
void refuse_beyond(Connection& db, std::string_view address, std::string_view kind,
                   std::int64_t allowed, std::int64_t now, const CodeLimits& limits,
                   const std::string& what) {
    const Recent recent = recent_events(db, address, kind, now - limits.window_seconds);
    if (recent.count < allowed)
        return;
    const std::int64_t wait =
        std::max<std::int64_t>(1, recent.oldest + limits.window_seconds - now);
    throw TooManyRequests(
        what + " Попробуйте снова через " + std::to_string((wait + 59) / 60) + " мин.", wait);
}

// Counts a wrong attempt against the reset code; the caller commits it before refusing.
CodeCheck check_reset_code(Connection& db, std::int64_t user_id, std::string_view code,
                           std::int64_t now) {
    auto query = db.prepare(
        "SELECT code_hash, expires_at, attempts_left FROM email_codes "
        "WHERE user_id = ?1 AND purpose = ?2");
    query.bind(user_id, kResetPurpose);
    if (!query.step())
        return CodeCheck::Stale;
    const std::string expected = query.text(0);
    const bool stale = query.integer(1) < now || query.integer(2) <= 0;
    if (stale) {
        db.prepare("DELETE FROM email_codes WHERE user_id = ?1 AND purpose = ?2")
            .bind(user_id, kResetPurpose)
            .run();
        return CodeCheck::Stale;
    }
    if (!is_well_formed_code(code) || !constant_time_equal(sha256_hex(code), expected)) {
        db.prepare(
              "UPDATE email_codes SET attempts_left = attempts_left - 1 "
              "WHERE user_id = ?1 AND purpose = ?2")
            .bind(user_id, kResetPurpose)
            .run();
        return CodeCheck::Wrong;
    }
    db.prepare("DELETE FROM email_codes WHERE user_id = ?1 AND purpose = ?2")
        .bind(user_id, kResetPurpose)
        .run();
    return CodeCheck::Accepted;
}

// The registration of the address whose live code `code` is, if any. A wrong code counts
// against every live code of the address: it was a guess at each of them.
std::optional<Registration> match_registration_code(Connection& db,
                                                    const std::vector<Registration>& pending,
                                                    std::string_view code, std::int64_t now) {
    const std::string hash = is_well_formed_code(code) ? sha256_hex(code) : std::string();
    for (const Registration& registration : pending)
        if (registration.code_is_live(now) && !hash.empty() &&
            constant_time_equal(hash, registration.code_hash))
            return registration;
    for (const Registration& registration : pending)
        if (registration.code_is_live(now))
            db.prepare(
                  "UPDATE registrations SET code_attempts_left = code_attempts_left - 1 "
                  "WHERE id = ?1")
                .bind(registration.id)
                .run();
    return std::nullopt;
}

void refuse_unless_accepted(CodeCheck check) {
    if (check == CodeCheck::Stale)
        throw Refusal(400, "Код устарел или не запрашивался. Запросите новый код.");
    if (check == CodeCheck::Wrong)
        throw Refusal(400, "Неверный код");
}

// A confirmed account's name is taken, and so is every name that looks like it.
void refuse_taken_username(Connection& db, std::string_view username) {
    if (db.prepare("SELECT 1 FROM users WHERE username = ?1").bind(username).step())
        throw Refusal(400, "Имя пользователя уже занято");
    const std::string skeleton = username_skeleton(username);
    auto names = db.prepare("SELECT username FROM users");
    while (names.step())
        if (username_skeleton(names.text(0)) == skeleton)
            throw Refusal(400, "Имя пользователя слишком похоже на уже занятое");
}

void refuse_confirmed_email(Connection& db, std::string_view email) {
    if (find_by_email(db, email))
        throw Refusal(400, "Пользователь с такой почтой уже зарегистрирован");
}

std::string_view bearer_token(std::string_view header) {
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size() || ascii_lower(header.substr(0, kScheme.size())) != kScheme)
        return {};
    return header.substr(kScheme.size());
}

}  // namespace

Accounts::Accounts(Database& database, Outbox& outbox, AccountRules rules)
    : database_(database),
      outbox_(outbox),
      rules_(std::move(rules)),
      sign_in_failures_(rules_.sign_in.window_seconds),
      // Checked in place of an unknown account's hash: a wrong password costs the same time
      // whether or not the account exists.
      stand_in_hash_(hash_password(random_hex(16), rules_.password_cost)) {}

void Accounts::mail_verify_code(std::string_view email, std::string_view username,
                                const std::string& code) {
    outbox_.send(
        email, "Подтверждение регистрации",
        "Ваш код подтверждения: " + code + " (имя пользователя: " + std::string(username) + ")");
}

void Accounts::refuse_too_many_mails(Connection& db, std::string_view email) {
    const std::int64_t now = rules_.clock();
    const CodeLimits& limits = rules_.codes;
    refuse_beyond(db, email, kMailedCode, 1 + limits.reissues_per_window, now, limits,
                  "Слишком много запросов кода на этот адрес.");
    record_event(db, email, kMailedCode, now, limits);
}

std::string Accounts::issue_registration_code(Connection& db, std::int64_t registration_id,
                                              std::string_view email) {
    refuse_too_many_mails(db, email);
    std::string code = random_code();
    db.prepare(
          "UPDATE registrations SET code_hash = ?1, code_expires_at = ?2, "
          "code_attempts_left = ?3 WHERE id = ?4")
        .bind(sha256_hex(code), rules_.clock() + kCodeLifetimeSeconds, rules_.codes.tries_per_code,
              registration_id)
        .run();
    return code;
}

std::string Accounts::issue_reset_code(Connection& db, const User& user) {
    refuse_too_many_mails(db, user.email);
    std::string code = random_code();
    db.prepare(
          "INSERT INTO email_codes (user_id, purpose, code_hash, expires_at, attempts_left) "
          "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, purpose) DO UPDATE SET "
          "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
          "attempts_left = excluded.attempts_left")
        .bind(user.id, kResetPurpose, sha256_hex(code), rules_.clock() + kCodeLifetimeSeconds,
              rules_.codes.tries_per_code)
        .run();
    return code;
}

// Past the address's limit of wrong codes even the right one is refused, so that re-issuing
// codes cannot buy more guesses.
void Accounts::refuse_too_many_wrong_codes(Connection& db, std::string_view email) {
    refuse_beyond(db, email, kWrongCode, rules_.codes.wrong_tries_per_window, rules_.clock(),
                  rules_.codes, "Слишком много неверных попыток ввода кода.");
}

void Accounts::count_wrong_code(Connection& db, std::string_view email) {
    record_event(db, email, kWrongCode, rules_.clock(), rules_.codes);
}

void Accounts::register_user(std::string_view raw_email, std::string_view raw_username,
                             std::string_view password) {
    const std::string email = trim(raw_email);
    const std::string username = trim(raw_username);
    check_email(email);
    if (!rules_.resend_password.empty() && password == rules_.resend_password) {
        resend_registration_code(email, username);
        return;
    }
    check_username(username);
    check_password(password);
    const std::string hash = hash_password(password, rules_.password_cost);
    const std::string code = database_.transaction([&](Connection& db) {
        refuse_confirmed_email(db, email);
        refuse_taken_username(db, username);
        // Another registration of the address stays as it is, with its own code: whoever
        // confirms first takes the address.
        db.prepare(
              "INSERT INTO registrations (email, username, password_hash, created_at, "
              "code_hash, code_expires_at, code_attempts_left) VALUES (?1, ?2, ?3, ?4, '', 0, 0)")
            .bind(email, username, hash, now_iso8601())
            .run();
        return issue_registration_code(db, db.last_insert_id(), email);
    });
    mail_verify_code(email, username, code);
}

void Accounts::resend_registration_code(const std::string& email, const std::string& username) {
    auto [registered_name, code] = database_.transaction([&](Connection& db) {
        refuse_confirmed_email(db, email);
        // The launcher asks with the username it registered, or with none: then the latest.
        const auto pending = find_registrations(
            db, "WHERE email = ?1 AND (?2 = '' OR username = ?2) ORDER BY id DESC LIMIT 1", email,
            username);
        if (pending.empty())
            throw Refusal(400, "Этот пароль нельзя использовать, выберите другой");
        const Registration& found = pending.front();
        return std::pair{found.username, issue_registration_code(db, found.id, found.email)};
    });
    mail_verify_code(email, registered_name, code);
}

void Accounts::verify_email(std::string_view raw_email, std::string_view raw_code) {
    const std::string email = trim(raw_email);
    const std::string code = trim(raw_code);
    const std::int64_t now = rules_.clock();
    auto check = database_.transaction([&](Connection& db) {
        if (find_by_email(db, email))
            throw Refusal(400, "Почта уже подтверждена");
        const auto pending = find_registrations(db, "WHERE email = ?1", email);
        if (std::none_of(pending.begin(), pending.end(),
                         [&](const Registration& r) { return r.code_is_live(now); }))
            return CodeCheck::Stale;
        refuse_too_many_wrong_codes(db, email);
        const auto confirmed = match_registration_code(db, pending, code, now);
        if (!confirmed) {
            count_wrong_code(db, email);
            return CodeCheck::Wrong;
        }
        refuse_taken_username(db, confirmed->username);
        db.prepare(
              "INSERT INTO users (username, email, password_hash, is_verified, created_at) "
              "VALUES (?1, ?2, ?3, 1, ?4)")
            .bind(confirmed->username, confirmed->email, confirmed->password_hash,
                  confirmed->created_at)
            .run();
        db.prepare("DELETE FROM registrations WHERE email = ?1").bind(email).run();
        return CodeCheck::Accepted;
    });
    refuse_unless_accepted(check);
}

SignIn Accounts::login(std::string_view raw_login, std::string_view password,
                       std::string_view address) {
    const std::string login = trim(raw_login);
    const SignInTarget target = database_.transaction([&](Connection& db) {
        SignInTarget found;
        found.account_key = "login:" + ascii_lower(login);
        found.password_hash = stand_in_hash_;
        if ((found.user = find_user(db, "username = ?1 OR email = ?1", login))) {
            found.account_key = "user:" + std::to_string(found.user->id);
            found.password_hash = password_hash_of(db, found.user->id);
        } else if (auto pending = find_registrations(
                       db, "WHERE username = ?1 OR email = ?1 ORDER BY id DESC LIMIT 1", login);
                   !pending.empty()) {
            found.waiting_for_code = true;
            found.password_hash = pending.front().password_hash;
        }
        return found;
    });
    const std::string address_key = "address:" + std::string(address);
    refuse_too_many_failures(target.account_key, address_key);
    if (!verify_password(password, target.password_hash) ||
        (!target.user && !target.waiting_for_code)) {
        const std::int64_t now = rules_.clock();
        sign_in_failures_.record(target.account_key, now);
        sign_in_failures_.record(address_key, now);
        throw Refusal(401, "Неверный логин или пароль");
    }
    if (target.waiting_for_code)
        throw Refusal(403, "Почта не подтверждена. Введите код из письма, чтобы войти.");
    sign_in_failures_.forget(target.account_key);
    const User& user = *target.user;
    std::string token = random_hex(32);
    database_.transaction([&](Connection& db) {
        db.prepare("INSERT INTO tokens (token_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
            .bind(sha256_hex(token), user.id, iso8601(rules_.clock()))
            .run();
    });
    return SignIn{token, user};
}

// Checked before the password is hashed: a refused guess costs the server nothing.
void Accounts::refuse_too_many_failures(const std::string& account_key,
                                        const std::string& address_key) {
    const SignInLimits& limits = rules_.sign_in;
    const std::int64_t now = rules_.clock();
    const std::int64_t wait =
        std::max(sign_in_failures_.wait_before_next(
                     account_key, static_cast<std::size_t>(limits.failures_per_account), now),
                 sign_in_failures_.wait_before_next(
                     address_key, static_cast<std::size_t>(limits.failures_per_address), now));
    if (wait > 0)
        throw TooManyRequests("Слишком много неудачных попыток входа. Попробуйте позже.", wait);
}

void Accounts::forgot_password(std::string_view raw_email) {
    const std::string email = trim(raw_email);
    auto [user, code] = database_.transaction([&](Connection& db) {
        auto account = find_by_email(db, email);
        if (!account)
            throw Refusal(404, "Пользователь с такой почтой не найден");
        return std::pair{*account, issue_reset_code(db, *account)};
    });
    outbox_.send(user.email, "Восстановление пароля", "Ваш код для сброса пароля: " + code);
}

void Accounts::reset_password(std::string_view raw_email, std::string_view raw_code,
                              std::string_view new_password) {
    const std::string email = trim(raw_email);
    const std::string code = trim(raw_code);
    check_password(new_password);
    // The code is spent before the hash is computed: a guess must not cost the server a hash.
    auto [check, user_id] = database_.transaction([&](Connection& db) {
        auto user = find_by_email(db, email);
        if (!user)
            return std::pair{CodeCheck::Stale, std::int64_t{0}};
        refuse_too_many_wrong_codes(db, email);
        const CodeCheck result = check_reset_code(db, user->id, code, rules_.clock());
        if (result == CodeCheck::Wrong)
            count_wrong_code(db, email);
        return std::pair{result, user->id};
    });
    refuse_unless_accepted(check);
    const std::string new_hash = hash_password(new_password, rules_.password_cost);
    database_.transaction([&](Connection& db) {
        db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2")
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

std::optional<std::string> Accounts::set_avatar(std::int64_t user_id, const StoredPicture& avatar,
                                                std::uint64_t quota_bytes) {
    return database_.transaction([&](Connection& db) {
        auto query = db.prepare("SELECT avatar_file, avatar_size FROM users WHERE id = ?1");
        query.bind(user_id);
        if (!query.step())
            throw Refusal(401, "Недействительный токен. Войдите снова.");
        const std::optional<std::string> previous = query.optional_text(0);
        refuse_over_quota(db, user_id, avatar.size, static_cast<std::uint64_t>(query.integer(1)),
                          quota_bytes,
                          "Аватар не поместится: файлы аккаунта, ожидающие модерации, займут "
                          "больше места, чем положено одному аккаунту (" +
                              std::to_string(quota_bytes >> 20) + " МБ).");
        db.prepare("UPDATE users SET avatar_file = ?1, avatar_size = ?2 WHERE id = ?3")
            .bind(avatar.name, static_cast<std::int64_t>(avatar.size), user_id)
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
