#include "e2e/store_process.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/https_server.h"

namespace zuvek::test {

StoreProcess::StoreProcess(const QStringList& extra_arguments)
    : data_(make_temp_folder("zuvek-e2e-store")) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(ZUVEK_STORE_SERVER_PROGRAM,
                   QStringList{"--port", "0", "--data", QString::fromStdString(data_.string())} +
                       extra_arguments);
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("the store server did not start");
    const std::regex listening(R"(Слушает (https://\S+))");
    std::string output;
    while (origin_.empty() && process_.waitForReadyRead(30000)) {
        output += process_.readAll().toStdString();
        std::smatch match;
        if (std::regex_search(output, match, listening))
            origin_ = match[1];
    }
    if (origin_.empty())
        throw std::runtime_error("the store server never listened:\n" + output);
}

StoreProcess::~StoreProcess() {
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
}

std::string StoreProcess::mailed_code(const std::string& email) const {
    std::ifstream mail(data_ / "outbox" / (email + ".txt"));
    std::stringstream text;
    text << mail.rdbuf();
    std::smatch code;
    const std::string content = text.str();
    return std::regex_search(content, code, std::regex(R"(\b\d{6}\b)")) ? code.str() : "";
}

}  // namespace zuvek::test
