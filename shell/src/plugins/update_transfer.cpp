/*
 * Runs blocking libcurl transfers: https_get gathers a response in memory under limits, and
 * http_post sends a body and gives back only the status. Each call makes its own handle and
 * applies the common options before its own. During https_get, curl calls on_body, which enforces
 * the size limit and fires the hooks through a Transfer on the caller's stack. An HTTP error
 * status still counts as success here, so callers must look at the status.
 */
#include "plugins/update_transfer.hpp"
#include "shell/http_post.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace shell {

namespace {

// Passed to on_body as its user pointer. The limits and hooks are borrowed from https_get's
// arguments, which outlive the transfer because the call blocks until it ends.
struct Transfer {
  CURL* handle = nullptr;
  const TransferLimits* limits = nullptr;
  const TransferHooks* hooks = nullptr;
  TransferResult result;
  bool started = false;
  // Tells an abort for size from curl's other write errors, which carry the same code.
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  // Returning the full length tells curl the chunk was taken; any other count would abort the
  // transfer and lose the status the caller needs.
  if (status != 200) return length;  // an error page is neither kept nor reported as progress
  // Counts the bytes that really arrive, since the server may announce no length. The chunk that
  // would cross the limit is not appended.
  if (transfer->result.body.size() + length > transfer->limits->max_bytes) {
    transfer->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Runs on the first chunk that is kept, so an empty 200 response never fires the started hook.
  if (!transfer->started) {
    transfer->started = true;
    // curl reports -1 when the length is unknown, which reaches the hook as an empty optional.
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (transfer->hooks->started)
      transfer->hooks->started(expected >= 0 ? std::optional<std::uint64_t>(expected) : std::nullopt);
  }
  transfer->result.body.append(data, length);
  if (transfer->hooks->progress) transfer->hooks->progress(length);
  return length;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle new_transfer() {
  static std::once_flag global_init;
  // Global setup has to happen once, before any handle exists, and transfers may begin on several
  // threads at the same time.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

// What every transfer shares: TLS 1.2 or later checked against the trust store, no signals,
// bounded waits.
void set_common_options(CURL* curl, char* error_text, std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout,
                        const std::string& user_agent) {
  // curl keeps this pointer and writes to it during the transfer, so the buffer belongs to the
  // caller and must last until curl_easy_perform returns.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host; a valid chain alone would accept any
  // site's certificate.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Without this curl may use SIGALRM for name lookup timeouts, which is unsafe in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
#ifdef WEBSHELL_TEST_HOOKS
  // Test builds can trust a test certificate authority instead of the system's.
  if (const char* authority = std::getenv("WEBSHELL_TEST_UPDATER_CA"); authority && *authority)
    curl_easy_setopt(curl, CURLOPT_CAINFO, authority);
#endif
}

// Without a write callback curl would print the response to standard output.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

Result<TransferResult> https_get(const std::string& url, const TransferLimits& limits, const std::string& user_agent,
                                 const std::string& accept, const TransferHooks& hooks) {
  CurlHandle handle = new_transfer();
  if (!handle) return make_error("failed to start a network transfer");
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.handle = curl;
  transfer.limits = &limits;
  transfer.hooks = &hooks;

  // curl stores only the pointer to the list, so it must stay alive until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (!accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
  char error_text[CURL_ERROR_SIZE] = {0};
  set_common_options(curl, error_text, limits.connect_timeout, limits.total_timeout, user_agent);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.min_speed);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_time.count()));
  // Lets curl refuse on the announced length, before the body is fetched; on_body covers responses
  // that announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.result.status);
  // Tested before the general error, because an abort from on_body would otherwise be reported as
  // a plain write error.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return make_error("The update server sent more than " + std::to_string(limits.max_bytes) + " bytes");
  if (code != CURLE_OK)
    return make_error(std::string("Update request failed: ") + (error_text[0] ? error_text : curl_easy_strerror(code)));
  if (transfer.result.status != 200) transfer.result.body.clear();
  return std::move(transfer.result);
}

Result<long> http_post(const PostRequest& request) {
  CurlHandle handle = new_transfer();
  if (!handle) return make_error("failed to start a network transfer");
  CURL* curl = handle.get();
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  for (const std::string& header : request.headers) {
    // On failure the old list is untouched and still owned by `headers`. On success the head of a
    // non-empty list stays the same pointer, so it must be released first, or reset would free the
    // list just extended.
    curl_slist* extended = curl_slist_append(headers.get(), header.c_str());
    if (!extended) return make_error("failed to start a network transfer");
    headers.release();
    headers.reset(extended);
  }
  char error_text[CURL_ERROR_SIZE] = {0};
  set_common_options(curl, error_text, request.connect_timeout, request.total_timeout, request.user_agent);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.allow_plain_http ? "http,https" : "https");
  // A redirect is not followed; its status, such as 302, is returned to the caller.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl does not copy the body, so the request must outlive the transfer. The explicit size below
  // lets the body hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard_body);
  // Must come after set_common_options, whose certificate and host checks it replaces for this
  // request.
  if (!request.verify_tls) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK)
    return make_error(std::string("Request failed: ") + (error_text[0] ? error_text : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace shell
