#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// Secrets of the store: password hashes, bearer tokens, e-mail codes, stored file names.
namespace zuvek::store {

// scrypt cost; tests lower it, everything else keeps the default.
struct PasswordCost {
    int log2_n = 15;  // N = 32768 with r = 8: 32 MiB and tens of milliseconds per hash
    int r = 8;
    int p = 1;
};

// "scrypt$<log2 N>$<r>$<p>$<salt hex>$<hash hex>" with a fresh random salt.
std::string hash_password(std::string_view password, const PasswordCost& cost);
// False for a wrong password and for a stored value that is not a hash of ours.
bool verify_password(std::string_view password, std::string_view stored);
// How many password hashes this process has computed (hashing and verifying alike).
std::uint64_t password_hashes_run();

// Hex text of `bytes` bytes from the OpenSSL generator.
std::string random_hex(std::size_t bytes);
// Six decimal digits, uniformly drawn.
std::string random_code();
// Lower-case hex SHA-256, for values that are looked up but never shown again (tokens, codes).
std::string sha256_hex(std::string_view text);

// At most `slots` holders at once; the others wait and get their turn in the order they asked.
class FifoGate {
  public:
    explicit FifoGate(std::uint64_t slots);
    FifoGate(const FifoGate&) = delete;
    FifoGate& operator=(const FifoGate&) = delete;

    void enter();
    void leave();
    std::uint64_t waiting() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t admitted_;  // tickets below it may enter: the slots, plus one per leave
};

bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace zuvek::store
