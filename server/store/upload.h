#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/files.h"
#include "store/pictures.h"

// Multipart uploads read as they arrive: text fields into memory, file parts straight into
// temporary files, each within its own size limit.
namespace zuvek::store {

struct FileRule {
    std::string field;
    std::uint64_t max_bytes = 0;
    std::string too_large;  // the refusal's text
};

struct UploadRules {
    std::vector<FileRule> files;
    std::size_t max_text_bytes = 8 * 1024;
};

struct UploadedFile {
    std::filesystem::path path;  // temporary file
    std::string name;            // the name the client gave, cleaned; metadata only
    std::uint64_t size = 0;
};

// Owns the temporary files: those still here at the end are removed.
class Upload {
  public:
    Upload() = default;
    Upload(Upload&&) = default;
    Upload& operator=(Upload&&) = delete;
    ~Upload();

    std::map<std::string, std::string> fields;
    std::map<std::string, UploadedFile> files;

    // Replaces an uploaded picture with the one recode_picture writes; returns its extension.
    std::string recode_picture(const std::string& field, const FileStore& store,
                               const PictureTexts& texts);
    // Moves a file into the store under `name` (FileStore::new_name); afterwards it is the
    // store's.
    void place(const std::string& field, const FileStore& store, FileKind kind,
               const std::string& name);
};

// Refuses a request that is not multipart/form-data, an unexpected or repeated part, and parts
// over their limits.
Upload read_upload(const httplib::Request& request, const httplib::ContentReader& reader,
                   const FileStore& store, const UploadRules& rules);

}  // namespace zuvek::store
