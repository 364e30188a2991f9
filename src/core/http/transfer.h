#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http/body_decoder.h"
#include "core/http/client.h"
#include "core/http/session.h"
#include "core/http/url.h"

namespace zuvek::http::detail {

// One request on a borrowed channel, driven by the thread that reads it: nothing moves on the
// wire except inside wait_for_head() and read_chunk(). The body is buffered as received up to a
// small limit; beyond it the transfer is paused until the reader catches up, and a compressed
// body is unpacked only as far as the reader asks, so memory stays bounded however large the
// body and however slow the reader.
class Transfer final : public StreamedResponse {
  public:
    // Opens the files of a multipart body before anything is sent; throws
    // std::filesystem::filesystem_error when one cannot be opened.
    Transfer(std::shared_ptr<Session> session, const Request& request);
    ~Transfer() override;

    // Returns once the head of the final answer (after redirects) has arrived.
    void wait_for_head();

    long status() const override { return head_.status; }
    const std::string& reason() const override { return head_.reason; }
    const std::string& url() const override { return head_.url; }
    const Headers& headers() const override { return head_.headers; }
    bool read_chunk(std::string& out, std::size_t max_bytes) override;
    void raise_for_status() override;
    std::size_t buffered_bytes() const override { return buffer_.size() - read_pos_; }

    // The answer so far with the rest of the body read.
    Response read_all();

  private:
    struct Head {
        long status = 0;
        std::string reason;
        std::string url;
        Headers headers;
    };
    struct FilePart;

    void configure(const Request& request);
    void release();
    void set_body(const Request& request);
    void attach_multipart(const Multipart& form);
    bool on_header_line(std::string_view line);
    bool leaves_origin(const Head& head);
    std::size_t on_body_data(const char* data, std::size_t size);
    bool is_final(const Head& head) const;
    void complete_head(Head head);
    template <typename Ready>
    void pump_until(Ready ready);
    void collect_result();
    void finish(CURLcode result);
    void drop_taken_bytes();
    void resume_if_paused();
    std::size_t take_from_buffer(std::string& out, std::size_t max_bytes);
    Response head_response() const;
    [[noreturn]] void throw_failure() const;

    static std::size_t header_callback(char* data, std::size_t, std::size_t size, void* self);
    static std::size_t write_callback(char* data, std::size_t, std::size_t size, void* self);

    std::shared_ptr<Session> session_;
    CURLM* channel_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    curl_mime* mime_ = nullptr;
    std::vector<std::unique_ptr<FilePart>> file_parts_;
    std::string request_body_;
    char error_text_[CURL_ERROR_SIZE] = {};
    std::uint64_t body_limit_ = kDefaultBodyLimit;
    bool stay_on_origin_ = false;
    std::optional<Origin> origin_;
    std::string refused_redirect_;

    Head pending_head_;
    Head head_;
    bool head_complete_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    bool paused_ = false;
    bool body_received_ = false;
    // As received, still compressed when the answer is. Bytes before read_pos_ are taken; they
    // are dropped when new data arrives, so a read never shifts the rest of the buffer.
    std::string buffer_;
    std::size_t read_pos_ = 0;
    std::unique_ptr<BodyDecoder> decoder_;
};

}  // namespace zuvek::http::detail
