#include "store/usernames.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <cctype>
#include <memory>
#include <stdexcept>

#include "store/refusal.h"
#include "store/text.h"

namespace zuvek::store {
namespace {

constexpr std::size_t kMinCharacters = 3;
constexpr std::size_t kMaxCharacters = 32;

bool is_username_character(UChar32 c) {
    if (c < 0x80)
        return std::isalnum(c) || c == '_' || c == '-' || c == '.';
    return c >= 0x0400 && c <= 0x04ff;  // Cyrillic
}

bool is_mark(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK;
}

// The name decomposed, without its combining marks.
icu::UnicodeString without_marks(std::string_view username) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        throw std::runtime_error("ICU has no NFD normalizer");
    const icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                           username.data(), static_cast<int32_t>(username.size()))),
                       status);
    if (U_FAILURE(status))
        throw std::runtime_error("cannot normalize a username");
    icu::UnicodeString bases;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        if (!is_mark(c))
            bases.append(c);
    }
    return bases;
}

struct SpoofCheckerClose {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// Read-only once made, and so shared by every thread.
const USpoofChecker& spoof_checker() {
    static const std::unique_ptr<USpoofChecker, SpoofCheckerClose> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, SpoofCheckerClose> made(uspoof_open(&status));
        if (U_FAILURE(status))
            throw std::runtime_error("ICU cannot check confusable names");
        return made;
    }();
    return *checker;
}

}  // namespace

void check_username(std::string_view username) {
    bool valid = is_valid_utf8(username) && character_count(username) <= kMaxCharacters;
    if (valid) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
            icu::StringPiece(username.data(), static_cast<int32_t>(username.size())));
        for (int32_t i = 0; valid && i < text.length(); i = text.moveIndex32(i, 1))
            valid = is_username_character(text.char32At(i));
        // Marks alone show as nothing at all.
        valid = valid &&
                static_cast<std::size_t>(without_marks(username).countChar32()) >= kMinCharacters;
    }
    if (!valid)
        throw Refusal(400,
                      "Имя пользователя должно содержать от 3 до 32 символов: буквы, цифры, "
                      "«_», «-» или «.»");
}

std::string username_skeleton(std::string_view username) {
    icu::UnicodeString folded = without_marks(username);
    folded.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString skeleton;
    uspoof_getSkeletonUnicodeString(&spoof_checker(), 0, folded, skeleton, &status);
    if (U_FAILURE(status))
        throw std::runtime_error("cannot take a username's skeleton");
    std::string out;
    skeleton.toUTF8String(out);
    return out;
}

}  // namespace zuvek::store
