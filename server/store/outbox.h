#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace zuvek::store {

// The stand-in for e-mail. Each mail is printed to the console and written to
// <folder>/<address>.txt, which always holds the latest mail to that address.
class Outbox {
  public:
    explicit Outbox(std::filesystem::path folder);

    void send(std::string_view address, std::string_view subject, std::string_view body);
    std::filesystem::path file_for(std::string_view address) const;

  private:
    std::filesystem::path folder_;
    std::mutex mutex_;
};

}  // namespace zuvek::store
