#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/crypto.h"
#include "store/database.h"
#include "store/files.h"
#include "store/limits.h"
#include "store/outbox.h"
#include "store/throttle.h"

// Accounts, e-mail codes and bearer tokens. Refusals are thrown as Refusal with the status and
// Russian text the client shows.
namespace zuvek::store {

struct User {
    std::int64_t id = 0;
    std::string username;
    std::string email;
    bool is_admin = false;
    bool is_verified = false;
    std::string created_at;
    std::optional<std::string> avatar_file;
};

struct StoredPicture {
    std::string name;
    std::uint64_t size = 0;
};

struct SignIn {
    std::string access_token;
    User user;
};

// What became of an e-mail code sent for checking.
enum class CodeCheck { Accepted, Wrong, Stale };

struct AccountRules {
    PasswordCost password_cost;
    // A repeated registration of an unconfirmed address with this password asks for a new code
    // and changes nothing else; the launcher ships it as a build setting.
    std::string resend_password;
    CodeLimits codes;
    SignInLimits sign_in;
    // A bearer token older than this is refused like an unknown one.
    std::int64_t token_lifetime_seconds = 0;
    Clock clock = system_clock_seconds;
};

class Accounts {
  public:
    Accounts(Database& database, Outbox& outbox, AccountRules rules);

    // A new registration waiting for its code, beside any others of the address; with the resend
    // password, a fresh code for the address's registration of that username (the latest one
    // for an empty username) and nothing else. Either way the code is mailed.
    void register_user(std::string_view email, std::string_view username,
                       std::string_view password);
    // Confirms the registration the code was issued for; the others of the address go.
    void verify_email(std::string_view email, std::string_view code);
    // `login` is a username or an e-mail address; `address` the client's, for its limit of
    // failures.
    SignIn login(std::string_view login, std::string_view password, std::string_view address);
    void forgot_password(std::string_view email);
    // Also ends every session of the account: whoever knew the old password is signed out.
    void reset_password(std::string_view email, std::string_view code,
                        std::string_view new_password);

    // The account of an "Authorization: Bearer <token>" header value.
    User authenticate(std::string_view authorization_header);
    void logout(std::string_view authorization_header);

    // Removes the account with its sessions and library; returns the files nobody needs any
    // more (its avatar, the files of its submissions still waiting for moderation).
    std::vector<std::pair<FileKind, std::string>> delete_user(std::int64_t user_id);
    // Returns the replaced avatar's stored name. The avatar counts against the account's quota
    // of waiting files (413 beyond it).
    std::optional<std::string> set_avatar(std::int64_t user_id, const StoredPicture& avatar,
                                          std::uint64_t quota_bytes);

    // A confirmed account (demo content).
    User create_confirmed(std::string_view username, std::string_view email,
                          std::string_view password, bool is_admin);
    bool has_any_user();

  private:
    void resend_registration_code(const std::string& email, const std::string& username);
    void mail_verify_code(std::string_view email, std::string_view username,
                          const std::string& code);
    // Counts a mail to the address within its limit of codes per window.
    void refuse_too_many_mails(Connection& db, std::string_view email);
    // Fresh codes; each returns the code.
    std::string issue_registration_code(Connection& db, std::int64_t registration_id,
                                        std::string_view email);
    std::string issue_reset_code(Connection& db, const User& user);
    void refuse_too_many_wrong_codes(Connection& db, std::string_view email);
    void count_wrong_code(Connection& db, std::string_view email);
    void refuse_too_many_failures(const std::string& account_key, const std::string& address_key);

    // What a sign-in is checked against: a confirmed account, else a registration still
    // waiting for its code, else nothing (then the stand-in hash).
    struct SignInTarget {
        std::optional<User> user;
        bool waiting_for_code = false;
        std::string password_hash;
        std::string account_key;
    };

    Database& database_;
    Outbox& outbox_;
    AccountRules rules_;
    FailureWindow sign_in_failures_;
    const std::string stand_in_hash_;
};

}  // namespace zuvek::store
