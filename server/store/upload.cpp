#include "store/upload.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "store/refusal.h"
#include "store/text.h"

namespace zuvek::store {
namespace {

constexpr std::size_t kMaxTextFields = 32;

// The state of one multipart body while it streams in.
class UploadReader {
  public:
    UploadReader(const FileStore& store, const UploadRules& rules, Upload& upload)
        : store_(store), rules_(rules), upload_(upload) {}

    bool begin_part(const httplib::MultipartFormData& part) {
        return guarded([&] {
            finish_file();
            if (part.filename.empty())
                begin_text(part.name);
            else
                begin_file(part);
        });
    }

    bool receive(const char* data, std::size_t size) {
        return guarded([&] {
            if (file_)
                receive_file(data, size);
            else
                receive_text(data, size);
        });
    }

    void finish() {
        if (refusal_)
            throw *refusal_;
        finish_file();
    }

  private:
    template <typename Step>
    bool guarded(Step step) {
        try {
            step();
            return true;
        } catch (const Refusal& refusal) {
            refusal_ = refusal;
            return false;
        }
    }

    void begin_text(const std::string& name) {
        if (upload_.fields.contains(name) || upload_.files.contains(name))
            throw Refusal(400, "Поле «" + name + "» передано дважды");
        if (upload_.fields.size() >= kMaxTextFields)
            throw Refusal(400, "Слишком много полей в форме");
        upload_.fields[name];
        text_field_ = name;
        file_ = nullptr;
    }

    void begin_file(const httplib::MultipartFormData& part) {
        auto rule = std::find_if(rules_.files.begin(), rules_.files.end(),
                                 [&](const FileRule& r) { return r.field == part.name; });
        if (rule == rules_.files.end())
            throw Refusal(400, "Неожиданный файл в форме: «" + part.name + "»");
        if (upload_.files.contains(part.name) || upload_.fields.contains(part.name))
            throw Refusal(400, "Поле «" + part.name + "» передано дважды");
        UploadedFile& file = upload_.files[part.name];
        file.path = store_.temporary_file();
        file.name = clean_file_name(part.filename);
        output_.open(file.path, std::ios::binary | std::ios::trunc);
        if (!output_)
            throw std::runtime_error("cannot create " + file.path.string());
        file_ = &file;
        rule_ = &*rule;
    }

    void receive_text(const char* data, std::size_t size) {
        std::string& value = upload_.fields[text_field_];
        if (value.size() + size > rules_.max_text_bytes)
            throw Refusal(413, "Слишком длинное значение поля «" + text_field_ + "»");
        value.append(data, size);
    }

    void receive_file(const char* data, std::size_t size) {
        file_->size += size;
        if (file_->size > rule_->max_bytes)
            throw Refusal(413, rule_->too_large);
        output_.write(data, static_cast<std::streamsize>(size));
        if (!output_)
            throw std::runtime_error("cannot write " + file_->path.string());
    }

    void finish_file() {
        if (!file_)
            return;
        output_.close();
        if (!output_)
            throw std::runtime_error("cannot write " + file_->path.string());
        file_ = nullptr;
    }

    const FileStore& store_;
    const UploadRules& rules_;
    Upload& upload_;
    std::string text_field_;
    UploadedFile* file_ = nullptr;
    const FileRule* rule_ = nullptr;
    std::ofstream output_;
    std::optional<Refusal> refusal_;
};

}  // namespace

Upload::~Upload() {
    std::error_code ignored;
    for (const auto& [field, file] : files)
        std::filesystem::remove(file.path, ignored);
}

std::string Upload::recode_picture(const std::string& field, const FileStore& store,
                                   const PictureTexts& texts) {
    UploadedFile& file = files.at(field);
    const std::filesystem::path recoded = store.temporary_file();
    const std::string extension = store::recode_picture(file.path, recoded, texts);
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
    file.path = recoded;
    file.size = std::filesystem::file_size(recoded);
    return extension;
}

void Upload::place(const std::string& field, const FileStore& store, FileKind kind,
                   const std::string& name) {
    store.place(files.at(field).path, kind, name);
    files.erase(field);
}

Upload read_upload(const httplib::Request& request, const httplib::ContentReader& reader,
                   const FileStore& store, const UploadRules& rules) {
    if (!request.is_multipart_form_data())
        throw Refusal(400, "Ожидается форма multipart/form-data");
    Upload upload;
    UploadReader state(store, rules, upload);
    const bool complete =
        reader([&](const httplib::MultipartFormData& part) { return state.begin_part(part); },
               [&](const char* data, std::size_t size) { return state.receive(data, size); });
    state.finish();
    if (!complete)
        throw Refusal(400, "Не удалось прочитать форму");
    return upload;
}

}  // namespace zuvek::store
