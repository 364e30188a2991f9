#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/files.h"

// Games, libraries, submissions and payments. Refusals are thrown as Refusal.
namespace zuvek::store {

// What a developer offers: a new game, or a new version of one of theirs.
struct Release {
    std::string title;
    std::string description;
    std::int64_t price = 0;
    std::string version;
    std::optional<std::string> cover_file;
    std::string package_file;
    std::string package_name;  // the uploaded name, shown and sent back in downloads
    std::int64_t package_size = 0;
    std::int64_t cover_size = 0;  // counted against the developer's quota while it waits
};

struct Game {
    std::int64_t id = 0;
    Release release;
    std::optional<std::int64_t> developer_id;
    std::optional<std::string> developer;
    std::string created_at;
    std::string updated_at;
};

struct Submission {
    std::int64_t id = 0;
    Release release;
    std::int64_t developer_id = 0;
    std::string developer;
    std::optional<std::int64_t> game_id;  // set for a new version of a published game
    std::string status;                   // "pending", "approved" or "rejected"
    std::string created_at;
    std::optional<std::string> reviewed_at;
    bool has_package() const { return !release.package_file.empty(); }
};

struct Payment {
    std::int64_t id = 0;
    std::int64_t game_id = 0;
    std::int64_t amount = 0;
    std::string status;  // "pending" or "paid"
    std::string created_at;
    std::optional<std::string> paid_at;
};

using StoredFiles = std::vector<std::pair<FileKind, std::string>>;

class Catalogue {
  public:
    explicit Catalogue(Database& database) : database_(database) {}

    std::vector<Game> games();
    std::int64_t publish(const Release& release, std::optional<std::int64_t> developer_id);

    std::vector<Game> library(std::int64_t user_id);
    void add_to_library(std::int64_t user_id, std::int64_t game_id);
    // The game's package for a download, when the user may have it (in the library, or the
    // game's developer).
    Game downloadable_game(std::int64_t user_id, std::int64_t game_id);
    std::vector<Game> published_by(std::int64_t developer_id);

    // Checks that a new version belongs to the developer before anything is stored.
    void check_may_update(std::int64_t developer_id, std::int64_t game_id);
    // Refuses a release whose package and cover would take what the developer keeps waiting
    // past `pending_quota_bytes` (the store's own demo content has none).
    std::int64_t submit(
        std::int64_t developer_id, std::optional<std::int64_t> game_id, const Release& release,
        std::uint64_t pending_quota_bytes = std::numeric_limits<std::uint64_t>::max());
    // Removes a submission whose files could not be stored.
    void withdraw(std::int64_t submission_id);
    std::vector<Submission> submissions_of(std::int64_t developer_id);
    std::vector<Submission> pending();
    Submission submission(std::int64_t submission_id);  // 404 when unknown
    // Publishes a pending submission; returns the files the published game no longer uses.
    StoredFiles approve(std::int64_t submission_id);
    // Returns the rejected submission's files, which nobody needs any more.
    StoredFiles reject(std::int64_t submission_id);

    Payment create_payment(std::int64_t user_id, std::int64_t game_id);
    // The stand-in for a payment provider confirms at once: the game joins the library.
    Payment check_payment(std::int64_t user_id, std::int64_t payment_id);

  private:
    Database& database_;
};

}  // namespace zuvek::store
