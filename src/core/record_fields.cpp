#include "core/record_fields.h"

#include <cmath>
#include <stdexcept>

namespace zuvek::record_fields {
namespace {

const json* field(const json& record, const char* key) {
    if (!record.is_object())
        return nullptr;
    auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return nullptr;
    return &*found;
}

}  // namespace

const json& list(const json& body) {
    if (!body.is_array())
        throw std::runtime_error("ответ сервера не является списком");
    return body;
}

std::optional<std::string> text(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value)
        return std::nullopt;
    return value->is_string() ? value->get<std::string>() : value->dump();
}

std::optional<double> number(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<long long> integer(const json& record, const char* key) {
    const json* value = field(record, key);
    if (!value || !value->is_number())
        return std::nullopt;
    if (!value->is_number_float())
        return value->get<long long>();
    // Beyond what a long long holds the conversion would be undefined.
    const double whole = std::trunc(value->get<double>());
    if (!(std::fabs(whole) < 9.2e18))
        return std::nullopt;
    return static_cast<long long>(whole);
}

}  // namespace zuvek::record_fields
