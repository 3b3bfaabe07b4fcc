// The program's own page scheme: the embedded page files and the stored pictures of
// picture entries, answered from memory and from the data folder.

#include "core/state_file.h"
#include "shell/page_address.h"
#include "shell/shell_state.h"

namespace tov {
namespace {

// Answers with these bytes (the response holds its own reference to them).
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime,
                       GBytes* gbytes) {
    const gsize size = g_bytes_get_size(gbytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Also as a header, so that the pages' fetch sees the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime,
            std::vector<std::uint8_t> bytes) {
    auto* held = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                                [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                held);
    finish_with_bytes(request, status, reason, mime, gbytes);
    g_bytes_unref(gbytes);
}

// A large command answer, served from the bytes the worker made, without a copy. The page
// tells a compressed one by its type.
void finish_with_answer(WebKitURISchemeRequest* request, KeptAnswer answer) {
    GBytes* gbytes = answer_bytes(std::move(answer.bytes));
    finish_with_bytes(request, 200, "OK", answer.gzip ? "application/gzip" : "application/json; charset=utf-8", gbytes);
    g_bytes_unref(gbytes);
}

void not_found(WebKitURISchemeRequest* request) { finish(request, 404, "Not Found", "text/plain", {}); }

// A folder or anything else unreadable in the picture's place is simply not found.
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p) {
    std::optional<std::string> text = read_file(p);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

// The path of the request as it stands in the address (still percent-encoded), or
// nothing when the address is not of the program's own origin.
std::optional<std::string> own_request_path(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) return std::nullopt;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed);
    std::optional<std::string> path;
    if (host && std::string_view(host) == "localhost") {
        std::string p = g_uri_get_path(parsed);
        if (p.empty()) p.push_back('/');
        path = std::move(p);
    }
    g_uri_unref(parsed);
    return path;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    auto path = own_request_path(request);
    if (!path) return not_found(request);

    if (path->starts_with("/_answer/")) {
        KeptAnswer answer = take_large_answer(shell->large_answers, *path);
        if (!answer.bytes) return not_found(request);
        return finish_with_answer(request, std::move(answer));
    }

    if (path->starts_with("/clip-image/")) {
        auto key = clip_image_key(*path);
        auto folder = shell->data_folder ? shell->data_folder() : std::nullopt;
        if (!key || !folder) return not_found(request);
        auto bytes = read_whole_file(*folder / "images" / (*key + ".bin"));
        if (!bytes) return not_found(request);
        return finish(request, 200, "OK", "image/bmp", std::move(*bytes));
    }

    auto answer = answer_page_request(shell->context.pages, *path);
    if (!answer) return not_found(request);
    finish(request, 200, "OK", answer->mime_type, std::move(answer->bytes));
}

}  // namespace

void register_page_scheme(ShellState& shell) {
    webkit_web_context_register_uri_scheme(shell.web_context, kPageScheme, on_page_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
    // Secure and CORS-enabled, so that ES modules and fetch work between the pages' files.
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace tov
