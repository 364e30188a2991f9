#pragma once

#include <nlohmann/json.hpp>

#include "store/accounts.h"
#include "store/catalogue.h"

// The JSON records the launcher reads, with a few extra fields it ignores.
namespace zuvek::store {

nlohmann::json user_record(const User& user);
nlohmann::json sign_in_record(const SignIn& sign_in);
nlohmann::json game_record(const Game& game);
nlohmann::json submission_record(const Submission& submission);
nlohmann::json payment_record(const Payment& payment);

}  // namespace zuvek::store
