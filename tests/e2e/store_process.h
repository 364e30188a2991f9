#pragma once

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <string>

namespace zuvek::test {

// The real zuvek-store-server program on a fresh data folder and a free loopback port, as a
// user runs it. Stopped (and its folder removed) on destruction.
class StoreProcess {
  public:
    explicit StoreProcess(const QStringList& extra_arguments = {});
    ~StoreProcess();
    StoreProcess(const StoreProcess&) = delete;
    StoreProcess& operator=(const StoreProcess&) = delete;

    const std::string& origin() const { return origin_; }
    std::filesystem::path ca_file() const { return data_ / "tls" / "ca.pem"; }
    const std::filesystem::path& data() const { return data_; }

    // The six-digit code of the latest mail to `email`; empty when none arrived.
    std::string mailed_code(const std::string& email) const;

  private:
    std::filesystem::path data_;
    QProcess process_;
    std::string origin_;
};

}  // namespace zuvek::test
