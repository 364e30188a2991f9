#include "store/schema.h"

namespace zuvek::store {

namespace {

bool has_column(Connection& db, std::string_view table, std::string_view column) {
    auto columns = db.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    columns.bind(table, column);
    return columns.step();
}

// Data folders of earlier versions: unconfirmed accounts were rows of users, whose mail limits
// were counted per account; pending registrations are records of their own now, and limits
// count per address. Their codes are not carried over: the resend issues a fresh one.
void upgrade(Connection& db) {
    if (!has_column(db, "users", "avatar_size"))
        db.exec("ALTER TABLE users ADD COLUMN avatar_size INTEGER NOT NULL DEFAULT 0");
    if (!has_column(db, "submissions", "cover_size"))
        db.exec("ALTER TABLE submissions ADD COLUMN cover_size INTEGER NOT NULL DEFAULT 0");
    db.exec(R"sql(
INSERT INTO registrations (email, username, password_hash, created_at, code_hash,
                           code_expires_at, code_attempts_left)
    SELECT email, username, password_hash, created_at, '', 0, 0 FROM users WHERE is_verified = 0;
DELETE FROM users WHERE is_verified = 0;
DELETE FROM email_codes WHERE purpose != 'reset';
DROP TABLE IF EXISTS code_events;
)sql");
}

}  // namespace

void create_schema(Database& database) {
    database.transaction([](Connection& db) {
        db.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    username      TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email         TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    is_admin      INTEGER NOT NULL DEFAULT 0,
    is_verified   INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT NOT NULL,
    avatar_file   TEXT,
    avatar_size   INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS email_codes (
    user_id       INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    purpose       TEXT NOT NULL,
    code_hash     TEXT NOT NULL,
    expires_at    INTEGER NOT NULL,
    attempts_left INTEGER NOT NULL,
    PRIMARY KEY (user_id, purpose)
);
CREATE TABLE IF NOT EXISTS registrations (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    email              TEXT NOT NULL COLLATE NOCASE,
    username           TEXT NOT NULL COLLATE NOCASE,
    password_hash      TEXT NOT NULL,
    created_at         TEXT NOT NULL,
    code_hash          TEXT NOT NULL,
    code_expires_at    INTEGER NOT NULL,
    code_attempts_left INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS registrations_of_email ON registrations (email);
CREATE TABLE IF NOT EXISTS address_events (
    address TEXT NOT NULL COLLATE NOCASE,
    kind    TEXT NOT NULL,
    at      INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS address_events_of_address ON address_events (address, kind, at);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS games (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    title        TEXT NOT NULL,
    description  TEXT NOT NULL,
    price        INTEGER NOT NULL,
    version      TEXT NOT NULL,
    cover_file   TEXT,
    package_file TEXT NOT NULL,
    package_name TEXT NOT NULL,
    package_size INTEGER NOT NULL,
    developer_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
    created_at   TEXT NOT NULL,
    updated_at   TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS library (
    user_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    game_id  INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE,
    added_at TEXT NOT NULL,
    PRIMARY KEY (user_id, game_id)
);
CREATE TABLE IF NOT EXISTS submissions (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    developer_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    game_id      INTEGER REFERENCES games(id) ON DELETE SET NULL,
    title        TEXT NOT NULL,
    description  TEXT NOT NULL,
    price        INTEGER NOT NULL,
    version      TEXT NOT NULL,
    cover_file   TEXT,
    package_file TEXT,
    package_name TEXT NOT NULL,
    package_size INTEGER NOT NULL,
    cover_size   INTEGER NOT NULL DEFAULT 0,
    status       TEXT NOT NULL,
    created_at   TEXT NOT NULL,
    reviewed_at  TEXT
);
CREATE TABLE IF NOT EXISTS payments (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    game_id    INTEGER NOT NULL REFERENCES games(id) ON DELETE CASCADE,
    amount     INTEGER NOT NULL,
    status     TEXT NOT NULL,
    created_at TEXT NOT NULL,
    paid_at    TEXT
);
)sql");
        upgrade(db);
    });
}

}  // namespace zuvek::store
