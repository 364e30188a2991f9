#include "core/http/transfer.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/config.h"
#include "core/http/body_decoder.h"
#include "core/http/status_line.h"

namespace zuvek::http::detail {
namespace {

// Body bytes held before the transfer pauses; libcurl hands over at most CURL_MAX_WRITE_SIZE
// (16 KiB) at a time, so the buffer never exceeds this plus one such piece.
constexpr std::size_t kBufferLimit = 64 * 1024;
// Unpacked bytes produced per step when the reader takes everything.
constexpr std::size_t kDecodeStep = 256 * 1024;
constexpr int kPollMilliseconds = 1000;
constexpr long kMaxRedirects = 30;

long whole_seconds_at_least_one(std::chrono::milliseconds limit) {
    auto seconds = (limit.count() + 999) / 1000;
    return static_cast<long>(std::max<decltype(seconds)>(seconds, 1));
}

// The quoting browsers use for form-data names and file names.
std::string quoted_form_value(std::string_view value) {
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') {
            quoted += "%22";
        } else if (c == '\r') {
            quoted += "%0D";
        } else if (c == '\n') {
            quoted += "%0A";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void check(CURLMcode code) {
    if (code != CURLM_OK)
        throw TransportError(curl_multi_strerror(code));
}

}  // namespace

// A file streamed from disk into a multipart body. The part is announced with the size the file
// had when it was opened; a file that shrinks while it is sent aborts the transfer instead of
// sending a body shorter than announced.
struct Transfer::FilePart {
    explicit FilePart(const std::filesystem::path& path) {
        if (std::filesystem::is_directory(path)) {
            throw std::filesystem::filesystem_error(
                "cannot open file", path, std::make_error_code(std::errc::is_a_directory));
        }
        errno = 0;
        stream.open(path, std::ios::binary);
        if (!stream) {
            int error = errno ? errno : static_cast<int>(std::errc::io_error);
            throw std::filesystem::filesystem_error(
                "cannot open file", path, std::error_code(error, std::generic_category()));
        }
        size = static_cast<curl_off_t>(std::filesystem::file_size(path));
        remaining = size;
    }

    static std::size_t read(char* buffer, std::size_t item, std::size_t count, void* self) {
        auto* part = static_cast<FilePart*>(self);
        auto wanted = std::min<curl_off_t>(static_cast<curl_off_t>(item * count), part->remaining);
        if (wanted == 0)
            return 0;
        part->stream.read(buffer, static_cast<std::streamsize>(wanted));
        auto got = static_cast<curl_off_t>(part->stream.gcount());
        if (got == 0)
            return CURL_READFUNC_ABORT;
        part->remaining -= got;
        return static_cast<std::size_t>(got);
    }

    static int seek(void* self, curl_off_t offset, int origin) {
        auto* part = static_cast<FilePart*>(self);
        if (origin != SEEK_SET || offset > part->size)
            return CURL_SEEKFUNC_FAIL;
        part->stream.clear();
        part->stream.seekg(static_cast<std::streamoff>(offset));
        if (!part->stream)
            return CURL_SEEKFUNC_FAIL;
        part->remaining = part->size - offset;
        return CURL_SEEKFUNC_OK;
    }

    std::ifstream stream;
    curl_off_t size = 0;
    curl_off_t remaining = 0;
};

Transfer::Transfer(std::shared_ptr<Session> session, const Request& request)
    : session_(std::move(session)) {
    try {
        configure(request);
        channel_ = session_->take_channel();
        check(curl_multi_add_handle(channel_, easy_));
    } catch (...) {
        release();
        throw;
    }
}

Transfer::~Transfer() {
    release();
}

void Transfer::configure(const Request& request) {
    easy_ = curl_easy_init();
    if (!easy_)
        throw TransportError("curl_easy_init failed");
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_SHARE, session_->share());
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");  // cookies in memory only
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect never takes a request off TLS, whatever the server names.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    stay_on_origin_ = request.stay_on_origin;
    if (stay_on_origin_)
        origin_ = origin_of(request.url);
    // HTTP/1.1 answers carry a reason phrase; HTTP/2 ones do not.
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Compressed bodies are unpacked here, as the reader asks for them; libcurl would unpack
    // each piece that arrives whole, however large it turns out.
    curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The bundle replaces libcurl's default CA file but not its CA folder, so on systems whose
    // libcurl uses the system's certificate folder the extra CAs add to the system's trust.
    if (auto bundle = config::CA_BUNDLE(); !bundle.empty()) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, bundle.c_str());
    }
    if (!session_->user_agent().empty()) {
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, session_->user_agent().c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (request.connect_timeout) {
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.connect_timeout->count()));
    }
    if (request.no_data_timeout) {
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME,
                         whole_seconds_at_least_one(*request.no_data_timeout));
    }
    if (request.total_timeout) {
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.total_timeout->count()));
    }
    body_limit_ = request.body_limit;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        header_list_ = curl_slist_append(
            header_list_, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    header_list_ = curl_slist_append(
        header_list_, (std::string("Accept-Encoding: ") + BodyDecoder::kAcceptEncoding).c_str());
    // Waiting for "100 Continue" stalls uploads to servers that never send it.
    header_list_ = curl_slist_append(header_list_, "Expect:");
    set_body(request);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
}

void Transfer::set_body(const Request& request) {
    const bool has_body = request.multipart || request.body;
    if (!has_body && request.method == "GET") {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (!has_body && request.method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        return;
    }
    if (request.multipart) {
        attach_multipart(*request.multipart);
    } else {
        // A request without a body still announces "Content-Length: 0", as servers expect of
        // POST, PUT and DELETE.
        request_body_ = request.body.value_or("");
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.data());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_body_.size()));
        // "Content-Type:" without a value drops libcurl's form-encoded default.
        header_list_ =
            curl_slist_append(header_list_, ("Content-Type: " + request.content_type).c_str());
    }
    // POST stays a plain POST so that redirects change it to GET as browsers do.
    if (request.method != "POST") {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// File parts are fed through a read callback rather than curl_mime_filedata, which would give
// every file part a Content-Type guessed from its name; the server is to see none.
void Transfer::attach_multipart(const Multipart& form) {
    mime_ = curl_mime_init(easy_);
    for (const auto& part : form.parts()) {
        curl_mimepart* mime_part = curl_mime_addpart(mime_);
        if (!part.is_file) {
            curl_mime_name(mime_part, part.name.c_str());
            curl_mime_data(mime_part, part.value.data(), part.value.size());
            continue;
        }
        auto file = std::make_unique<FilePart>(part.file);
        curl_mime_data_cb(mime_part, file->size, &FilePart::read, &FilePart::seek, nullptr,
                          file.get());
        std::string disposition =
            "Content-Disposition: form-data; name=" + quoted_form_value(part.name) +
            "; filename=" + quoted_form_value(part.filename);
        curl_mime_headers(mime_part, curl_slist_append(nullptr, disposition.c_str()), 1);
        file_parts_.push_back(std::move(file));
    }
    curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
}

void Transfer::release() {
    if (easy_) {
        if (channel_)
            curl_multi_remove_handle(channel_, easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_mime_free(mime_);
    mime_ = nullptr;
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
    file_parts_.clear();
    if (channel_) {
        session_->give_back(channel_);
        channel_ = nullptr;
    }
}

// Taking fewer bytes than given ends the transfer.
std::size_t Transfer::header_callback(char* data, std::size_t, std::size_t size, void* self) {
    return static_cast<Transfer*>(self)->on_header_line({data, size}) ? size : 0;
}

std::size_t Transfer::write_callback(char* data, std::size_t, std::size_t size, void* self) {
    return static_cast<Transfer*>(self)->on_body_data(data, size);
}

// Whether the transfer goes on after this line.
bool Transfer::on_header_line(std::string_view line) {
    if (head_complete_)
        return true;  // trailers after a chunked body
    if (auto status_line = parse_status_line(line)) {
        pending_head_ = Head{status_line->status, std::move(status_line->reason), {}, {}};
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        if (is_final(pending_head_))
            complete_head(std::move(pending_head_));
        else if (stay_on_origin_ && leaves_origin(pending_head_))
            return false;
        return true;
    }
    if (auto header = parse_header_line(line)) {
        pending_head_.headers.insert_or_assign(std::move(header->first), std::move(header->second));
    }
    return true;
}

// libcurl follows a redirect once its head has ended, so it is judged here, where it can still be
// refused; its target is resolved as libcurl would resolve it.
bool Transfer::leaves_origin(const Head& head) {
    const auto location = head.headers.find("Location");
    if (head.status / 100 != 3 || location == head.headers.end())
        return false;
    char* current = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current);
    const auto target = resolve(current ? current : "", location->second);
    if (target && origin_ && origin_of(*target) == origin_)
        return false;
    refused_redirect_ = "Redirect to " + target.value_or(location->second) +
                        " refused: it leaves the origin of the request";
    return true;
}

// Informational answers and redirects that libcurl follows are followed by another head.
bool Transfer::is_final(const Head& head) const {
    if (head.status / 100 == 1)
        return false;
    return !(head.status / 100 == 3 && head.headers.contains("Location"));
}

void Transfer::complete_head(Head head) {
    if (head.reason.empty())
        head.reason = standard_reason(head.status);
    char* effective_url = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective_url);
    if (effective_url)
        head.url = effective_url;
    if (auto encoding = head.headers.find("Content-Encoding"); encoding != head.headers.end()) {
        decoder_ = BodyDecoder::for_encoding(encoding->second);
    }
    head_ = std::move(head);
    head_complete_ = true;
}

std::size_t Transfer::on_body_data(const char* data, std::size_t size) {
    if (!head_complete_)
        complete_head(std::move(pending_head_));
    body_received_ = true;
    if (buffered_bytes() >= kBufferLimit) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    drop_taken_bytes();
    buffer_.append(data, size);
    return size;
}

template <typename Ready>
void Transfer::pump_until(Ready ready) {
    while (!ready() && !finished_) {
        int running = 0;
        check(curl_multi_perform(channel_, &running));
        collect_result();
        if (ready() || finished_)
            return;
        check(curl_multi_poll(channel_, nullptr, 0, kPollMilliseconds, nullptr));
    }
}

void Transfer::collect_result() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(channel_, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            finish(message->data.result);
            return;
        }
    }
}

// The connection goes back to its channel as soon as the body has ended, whether or not the
// reader has taken the last bytes yet.
void Transfer::finish(CURLcode result) {
    finished_ = true;
    result_ = result;
    if (result == CURLE_OK && !head_complete_)
        complete_head(std::move(pending_head_));
    release();
}

void Transfer::drop_taken_bytes() {
    buffer_.erase(0, read_pos_);
    read_pos_ = 0;
}

void Transfer::resume_if_paused() {
    if (!paused_ || !easy_ || buffered_bytes() >= kBufferLimit)
        return;
    paused_ = false;  // the unpause may hand over data at once, and pause again
    if (CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT); code != CURLE_OK) {
        throw TransportError(curl_easy_strerror(code));
    }
}

void Transfer::throw_failure() const {
    if (!refused_redirect_.empty())
        throw TransportError(refused_redirect_);
    // libcurl names the refused scheme only; the user learns where the server wanted to go.
    if (const auto location = pending_head_.headers.find("Location");
        result_ == CURLE_UNSUPPORTED_PROTOCOL && !head_complete_ &&
        location != pending_head_.headers.end()) {
        throw TransportError("Сервер перенаправил запрос на " + location->second +
                             ", а разрешён только https");
    }
    const char* text = error_text_[0] ? error_text_ : curl_easy_strerror(result_);
    if (result_ == CURLE_OPERATION_TIMEDOUT)
        throw TimeoutError(text);
    throw TransportError(text);
}

void Transfer::wait_for_head() {
    pump_until([this] { return head_complete_; });
    if (!head_complete_)
        throw_failure();
}

bool Transfer::read_chunk(std::string& out, std::size_t max_bytes) {
    if (max_bytes == 0)
        throw std::invalid_argument("read_chunk needs room for one byte");
    while (true) {
        const bool taken = take_from_buffer(out, max_bytes) > 0;
        resume_if_paused();
        if (taken)
            return true;
        if (finished_ && buffered_bytes() == 0)
            break;
        pump_until([this] { return buffered_bytes() > 0; });
    }
    if (result_ != CURLE_OK)
        throw_failure();
    if (decoder_ && body_received_ && !decoder_->finished()) {
        throw TransportError("The compressed body ended before its end mark");
    }
    return false;
}

std::size_t Transfer::take_from_buffer(std::string& out, std::size_t max_bytes) {
    if (!decoder_) {
        auto count = std::min(max_bytes, buffered_bytes());
        out.append(buffer_, read_pos_, count);
        read_pos_ += count;
        return count;
    }
    drop_taken_bytes();
    auto count = decoder_->decode(buffer_, out, std::min(max_bytes, kDecodeStep));
    if (decoder_->finished())
        buffer_.clear();  // nothing after the end mark is body
    return count;
}

Response Transfer::head_response() const {
    return Response{head_.status, head_.reason, head_.url, head_.headers, {}};
}

Response Transfer::read_all() {
    Response response = head_response();
    http::read_rest(*this, response.body, body_limit_);
    return response;
}

void Transfer::raise_for_status() {
    if (head_.status < 400)
        return;
    Response response = head_response();
    try {
        http::read_rest(*this, response.body, body_limit_);
    } catch (const TransportError&) {
        // The status is what the caller must learn; a broken error body does not hide it.
    }
    throw HttpError(std::move(response));
}

}  // namespace zuvek::http::detail
