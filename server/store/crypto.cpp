#include "store/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zuvek::store {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::vector<unsigned char> random_bytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("random generator failed");
    return bytes;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

bool from_hex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2)
            return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::atomic<std::uint64_t> hashes_run{0};

// Each hash takes its own working set (32 MiB by default) and a core. More of them at once than
// there are cores finish no sooner and only add memory, so the rest wait their turn; eight at
// most keep the server within a quarter gigabyte for hashing on any machine. Turns go first come
// first served: a semaphore wakes any waiter, and under load some sign-ins waited many times
// longer than others.
class HashTurn {
  public:
    HashTurn() { gate().enter(); }
    ~HashTurn() { gate().leave(); }
    HashTurn(const HashTurn&) = delete;
    HashTurn& operator=(const HashTurn&) = delete;

  private:
    static FifoGate& gate() {
        static FifoGate instance(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        return instance;
    }
};

std::vector<unsigned char> scrypt(std::string_view password, const std::vector<unsigned char>& salt,
                                  const PasswordCost& cost) {
    HashTurn turn;
    ++hashes_run;
    std::vector<unsigned char> key(kHashBytes);
    const std::uint64_t n = std::uint64_t{1} << cost.log2_n;
    // Twice the working set, so that OpenSSL's own ceiling never refuses our parameters.
    const std::uint64_t max_memory = 2 * 128 * static_cast<std::uint64_t>(cost.r) * n + (1 << 20);
    if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n,
                       static_cast<std::uint64_t>(cost.r), static_cast<std::uint64_t>(cost.p),
                       max_memory, key.data(), key.size()) != 1)
        throw std::runtime_error("scrypt failed");
    return key;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(separator, start)) != std::string_view::npos;
         start = pos + 1)
        parts.push_back(text.substr(start, pos - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool parse_int(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

FifoGate::FifoGate(std::uint64_t slots) : admitted_(slots) {}

void FifoGate::enter() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return ticket < admitted_; });
}

void FifoGate::leave() {
    {
        std::lock_guard lock(mutex_);
        ++admitted_;
    }
    turn_.notify_all();
}

std::uint64_t FifoGate::waiting() const {
    std::lock_guard lock(mutex_);
    return next_ticket_ > admitted_ ? next_ticket_ - admitted_ : 0;
}

std::string hash_password(std::string_view password, const PasswordCost& cost) {
    auto salt = random_bytes(kSaltBytes);
    auto key = scrypt(password, salt, cost);
    return "scrypt$" + std::to_string(cost.log2_n) + "$" + std::to_string(cost.r) + "$" +
           std::to_string(cost.p) + "$" + to_hex(salt.data(), salt.size()) + "$" +
           to_hex(key.data(), key.size());
}

bool verify_password(std::string_view password, std::string_view stored) {
    auto parts = split(stored, '$');
    if (parts.size() != 6 || parts[0] != "scrypt")
        return false;
    PasswordCost cost;
    std::vector<unsigned char> salt, expected;
    if (!parse_int(parts[1], cost.log2_n) || !parse_int(parts[2], cost.r) ||
        !parse_int(parts[3], cost.p) || !from_hex(parts[4], salt) ||
        !from_hex(parts[5], expected) || cost.log2_n < 1 || cost.log2_n > 24 || cost.r < 1 ||
        cost.r > 64 || cost.p < 1 || cost.p > 16 || expected.size() != kHashBytes)
        return false;
    auto key = scrypt(password, salt, cost);
    return CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

std::uint64_t password_hashes_run() {
    return hashes_run.load();
}

std::string random_hex(std::size_t bytes) {
    auto data = random_bytes(bytes);
    return to_hex(data.data(), data.size());
}

std::string random_code() {
    // Rejection sampling keeps every code equally likely.
    constexpr std::uint32_t kCodes = 1'000'000;
    constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kCodes;
    for (;;) {
        auto bytes = random_bytes(4);
        std::uint32_t value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 8) | bytes[3];
        if (value >= kLimit)
            continue;
        std::string code = std::to_string(value % kCodes);
        return std::string(6 - code.size(), '0') + code;
    }
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
    return to_hex(digest.data(), size);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zuvek::store
