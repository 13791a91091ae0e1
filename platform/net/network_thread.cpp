/*
 * Runs HTTP requests on one libcurl multi handle driven by a thread of its own. perform() queues a
 * Transfer under the mutex and wakes the thread; run() hands queued transfers to start_transfer,
 * which vets the request, configures an easy handle and adds it to the multi handle, or completes
 * it at once with an error. libcurl then calls on_body, on_header, read_file and on_transfer_info
 * with the Transfer or StreamedFile as user data. When libcurl reports a transfer done,
 * finish_transfer gathers status and errors and calls the completion, always on the network
 * thread. Destruction sets stopping_, wakes the thread and joins it.
 */
#include "platform/net/network_thread.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <utility>

#include "platform/core/thread_top.h"
#include "platform/net/url.h"

namespace platform::net {

// call_once makes curl_global_init run a single time per process however many NetworkThreads are
// built; the constructor calls this before curl_multi_init.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// Lets unique_ptr close the FILE* with fclose when its StreamedFile is destroyed.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// A file part read from disk while the body is sent. Progress counts the bytes of the file
// handed to libcurl the first time (a rewind does not count them again).
struct StreamedFile {
  std::unique_ptr<std::FILE, FileCloser> file;
  curl_off_t size = 0;
  // Where the next fread reads from: moved forward by read_file and set back by seek_file when
  // libcurl rewinds the body.
  curl_off_t position = 0;
  // The highest position already passed to progress, so bytes read again after a rewind are not
  // counted twice.
  curl_off_t reported = 0;
  // The Transfer that owns this StreamedFile through files; its report_file feeds the progress
  // callback.
  NetworkThread::Transfer* transfer = nullptr;
};

// One request's state from queueing to completion. Its address is the user data of every libcurl
// callback and of CURLOPT_PRIVATE, so it must not move while the easy handle lives; it is always
// held by unique_ptr, which keeps the address fixed as it passes between incoming_ and running_.
struct NetworkThread::Transfer {
  HttpRequest request;
  Progress progress;
  Completion completion;
  CurlEasy easy;
  CurlSlist headers;
  CurlMime mime;
  std::vector<std::unique_ptr<StreamedFile>> files;
  HttpResponse response;
  // The upload total already passed to progress; used only for bodies without files.
  curl_off_t reported_upload = 0;
  // Set by on_body when the reply would pass max_response_bytes, so finish_transfer reports the
  // size rather than libcurl's write error.
  bool too_large = false;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Bodies without files report the bytes of the body sent so far.
  void report_upload(curl_off_t sent_total) {
    // With files, read_file reports progress instead, so this returns; a total that did not grow
    // reports nothing. E.g. totals of 100 then 250 report 100, then 150.
    if (!files.empty() || sent_total <= reported_upload) return;
    const auto delta = sent_total - reported_upload;
    reported_upload = sent_total;
    if (progress) progress(static_cast<std::int64_t>(delta));
  }

  void report_file(std::int64_t bytes) {
    if (bytes > 0 && progress) progress(bytes);
  }
};

namespace {

// How long the thread sleeps with nothing to transfer: requests and the end wake it sooner.
constexpr int kIdleWaitMs = 60 * 60 * 1000;

// Truncates to whole milliseconds as a long, the type libcurl's _MS options take.
long milliseconds(core::Duration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Names compare case-insensitively, so a caller's "accept" counts as Accept.
bool has_header(const HeaderList& headers, const std::string& name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
    return strcasecmp(header.first.c_str(), name.c_str()) == 0;
  });
}

// The explicit length of 3 keeps the NUL in the set of characters; the literal alone would end
// before it.
bool holds_line_break(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// libcurl's body write callback: appends each chunk to the response; returning less than length
// makes libcurl stop the transfer with a write error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<NetworkThread::Transfer*>(user);
  const size_t length = size * count;
  // The check comes before the append, so the body never holds more than max_response_bytes.
  if (transfer->response.body.size() + length > transfer->request.max_response_bytes) {
    transfer->too_large = true;
    return 0;  // ends the exchange with a write error
  }
  transfer->response.body.append(data, length);
  return length;
}

// Called once per header line, status line included; lines without a colon, such as the blank line
// that ends the headers, are dropped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<NetworkThread::Transfer*>(user);
  const size_t length = size * count;
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    transfer->response.headers.clear();  // a new response (after a redirect or 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    // Leading spaces and tabs of the value are cut; the CR and LF were cut above. E.g.
    // "Content-Type:  text/html\r\n" gives "Content-Type" and "text/html".
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    transfer->response.headers.emplace_back(line.substr(0, colon), value);
  }
  return length;
}

// Feeds a file part to libcurl; returns 0 at the end of the file, and a read error aborts the
// upload.
size_t read_file(char* buffer, size_t size, size_t count, void* user) {
  auto* streamed = static_cast<StreamedFile*>(user);
  const size_t read = std::fread(buffer, 1, size * count, streamed->file.get());
  if (read == 0 && std::ferror(streamed->file.get())) return CURL_READFUNC_ABORT;
  streamed->position += static_cast<curl_off_t>(read);
  // Only bytes past the furthest point reached are reported. E.g. read to 500, rewind to 0, read
  // to 300: nothing is reported until position passes 500.
  if (streamed->position > streamed->reported) {
    streamed->transfer->report_file(streamed->position - streamed->reported);
    streamed->reported = streamed->position;
  }
  return read;
}

// libcurl rewinds the body through this when it must send it again; only SEEK_SET is served, and
// any other origin or a failing fseeko returns CURL_SEEKFUNC_FAIL.
int seek_file(void* user, curl_off_t offset, int origin) {
  auto* streamed = static_cast<StreamedFile*>(user);
  if (origin != SEEK_SET || fseeko(streamed->file.get(), offset, SEEK_SET) != 0) {
    return CURL_SEEKFUNC_FAIL;
  }
  streamed->position = offset;
  return CURL_SEEKFUNC_OK;
}

// Only the upload total is used; returning 0 lets the transfer go on.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  static_cast<NetworkThread::Transfer*>(user)->report_upload(sent);
  return 0;
}

// Why a request cannot be sent, or empty when it can.
std::string refusal(const HttpRequest& request) {
  auto url = Url::parse(request.url);
  if (!url) return "The address is not valid";
  if (!url->is_http_or_https()) return "Only http and https addresses can be loaded";
  if (!url->is_allowed_transport()) return "Plain HTTP is allowed only to this computer";
  // A name or value holding CR, LF or NUL, or a name with a colon, would break the header line
  // built in start_transfer, so the request is refused.
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || holds_line_break(name) || holds_line_break(value) ||
        name.find(':') != std::string::npos) {
      return "A request header is not valid";
    }
  }
  for (const auto& part : request.multipart) {
    std::error_code error;
    // The error_code overload keeps a missing path from throwing; such a path is simply not a
    // regular file.
    if (part.is_file() && !std::filesystem::is_regular_file(part.file_path, error)) {
      return "The file to upload cannot be read: " + part.file_name;
    }
  }
  return {};
}

}  // namespace

// libcurl is set up before the multi handle is made, and the handle before the thread starts,
// since run() uses multi_ at once.
NetworkThread::NetworkThread() {
  ensure_curl_initialised();
  multi_.reset(curl_multi_init());
  thread_ = std::thread([this] { platform::core::run_thread_top("network", [this] { run(); }); });
}

// stopping_ is set under the mutex so run() sees it at its next check; the wakeup cuts short the
// idle poll of up to an hour, so the join does not wait for it.
NetworkThread::~NetworkThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  if (thread_.joinable()) thread_.join();
}

// Built on first use; as a function-local static it is destroyed at exit, which joins its thread.
NetworkThread& NetworkThread::shared() {
  static NetworkThread thread;
  return thread;
}

// May be called from any thread: only incoming_ is touched, under the mutex, and the transfer
// starts on the network thread's next turn of its loop.
void NetworkThread::perform(HttpRequest request, Progress progress, Completion completion) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->progress = std::move(progress);
  transfer->completion = std::move(completion);
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_.get());
}

// Blocks the caller until the completion runs on the network thread, so calling it from that
// thread, or from a completion, would never return.
HttpResponse NetworkThread::perform_blocking(HttpRequest request) {
  auto result = std::make_shared<std::promise<HttpResponse>>();
  auto future = result->get_future();
  perform(std::move(request), nullptr,
          [result](HttpResponse response) { result->set_value(std::move(response)); });
  return future.get();
}

void NetworkThread::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> fresh;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // Swapping takes the whole queue in one short lock, so perform() is never held up while
      // transfers are being configured.
      fresh.swap(incoming_);
    }
    for (auto& transfer : fresh)
      start_transfer(std::move(transfer));
    int still_running = 0;
    curl_multi_perform(multi_.get(), &still_running);
    int left = 0;
    // Drains every message waiting; only CURLMSG_DONE is acted on.
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE) {
        finish_transfer(message->easy_handle, message->data.result);
      }
    }
    // curl shortens the wait to its own next timeout while transfers run; with none, the thread
    // sleeps until a request or the end wakes it (curl_multi_wakeup), so an idle application
    // does not wake every second.
    curl_multi_poll(multi_.get(), nullptr, 0, still_running > 0 ? 1000 : kIdleWaitMs, nullptr);
  }
  // Handles leave the multi handle before running_ destroys their transfers; the completions of
  // transfers unfinished at shutdown are not called.
  for (auto& transfer : running_)
    curl_multi_remove_handle(multi_.get(), transfer->easy.get());
  running_.clear();
}

// Every failure goes through fail, which gives the error to the completion at once; only a
// transfer that was added to multi_ ends up in running_.
void NetworkThread::start_transfer(std::unique_ptr<Transfer> transfer) {
  HttpRequest& request = transfer->request;
  transfer->response.url = request.url;
  // The completion and response are moved out before the reset destroys the transfer, so the
  // completion runs with the transfer's handles and files already gone.
  auto fail = [&transfer](std::string error) {
    transfer->response.error = std::move(error);
    auto completion = std::move(transfer->completion);
    auto response = std::move(transfer->response);
    transfer.reset();
    if (completion) completion(std::move(response));
  };
  if (auto why = refusal(request); !why.empty()) return fail(why);

  transfer->easy.reset(curl_easy_init());
  CURL* easy = transfer->easy.get();
  if (!easy) return fail("The network library could not start the request");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The Transfer pointer rides on the handle, but finish_transfer finds transfers by comparing
  // easy handles in running_.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  // The buffer lives in the Transfer, so the message libcurl writes is still there when
  // finish_transfer reads it.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);

  // Time limits on every request.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   std::max(1L, milliseconds(request.timeouts.connect)));
  // A total of zero or less sets no overall limit; the connect and stall settings are instead held
  // to at least 1.
  if (request.timeouts.total > core::Duration::zero()) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(request.timeouts.total));
  }
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                   std::max(1L, request.timeouts.stall_bytes_per_second));
  // Whole seconds: a stall of 2500 ms becomes 2, and anything under a second becomes 1.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, milliseconds(request.timeouts.stall) / 1000));

  // TLS peers are always verified.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes libcurl check that the certificate names the host.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Without ca_file, libcurl's default CA store is used.
  if (!request.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.ca_file.c_str());

  // With max_redirects of 0 no redirect is followed and the 3xx reply is returned as it is;
  // followed redirects may only lead to https.
  if (request.max_redirects > 0) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // Lets libcurl stop early when the reply announces a larger size; on_body still enforces the
  // limit on what actually arrives.
  if (request.max_response_bytes > 0) {
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.max_response_bytes));
  }

  const bool multipart = !request.multipart.empty();
  const bool sends_body = request.has_body || multipart;
  // GET sends no body even when has_body is set, and HEAD asks for the headers only.
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // POST needs no custom method, being what post fields or a MIME body send; any other method is
    // named outright and still sends the body.
    if (request.method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (multipart) {
      // The MIME tree is held by the Transfer so it lasts as long as the handle that sends it.
      transfer->mime.reset(curl_mime_init(easy));
      for (const auto& part : request.multipart) {
        curl_mimepart* piece = curl_mime_addpart(transfer->mime.get());
        curl_mime_name(piece, part.name.c_str());
        if (part.is_file()) {
          // Streamed from the file while the body is sent, never held in memory as a whole.
          auto streamed = std::make_unique<StreamedFile>();
          streamed->file.reset(std::fopen(part.file_path.c_str(), "rb"));
          std::error_code error;
          const auto size = std::filesystem::file_size(part.file_path, error);
          // The file may have gone since refusal() checked it, so opening and sizing are checked
          // again here.
          if (!streamed->file || error) {
            return fail("The file to upload cannot be read: " + part.file_name);
          }
          streamed->size = static_cast<curl_off_t>(size);
          streamed->transfer = transfer.get();
          // libcurl pulls the part through read_file and rewinds it with seek_file; the
          // StreamedFile is kept in transfer->files, so the pointer stays valid as long as the
          // handle.
          curl_mime_data_cb(piece, streamed->size, read_file, seek_file, nullptr, streamed.get());
          transfer->files.push_back(std::move(streamed));
          curl_mime_filename(piece, part.file_name.c_str());
          if (!part.content_type.empty()) curl_mime_type(piece, part.content_type.c_str());
        } else {
          curl_mime_data(piece, part.value.data(), part.value.size());
        }
      }
      curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer->mime.get());
    } else if (request.has_body || request.method == "POST" || request.method == "PUT") {
      // POST and PUT always carry a length, zero when there are no parameters.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      // The explicit size lets a body hold NUL bytes and gives an empty body a length of 0; the
      // body stays in transfer->request for the whole transfer.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
    }
  }

  // Only the caller's headers: libcurl's defaults for Accept, Expect and a form content type
  // are taken out.
  bool headers_ok = true;
  for (const auto& [name, value] : request.headers) {
    // An empty value is written "Name;", libcurl's form for sending a header with no value, since
    // "Name:" would remove it instead.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // Once one append fails, the rest are skipped and the request fails below.
    headers_ok = headers_ok && append_header(transfer->headers, line.c_str());
  }
  // An empty "Expect:" stops libcurl from adding its own Expect header to bodies.
  headers_ok = headers_ok && append_header(transfer->headers, "Expect:");
  if (!has_header(request.headers, "Accept")) {
    headers_ok = headers_ok && append_header(transfer->headers, "Accept:");
  }
  // Content-Type is removed only when no body is sent; a body without the caller's Content-Type
  // keeps libcurl's own.
  if (!sends_body && !has_header(request.headers, "Content-Type")) {
    headers_ok = headers_ok && append_header(transfer->headers, "Content-Type:");
  }
  if (!headers_ok) return fail("The network library could not start the request");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());

  if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
    return fail("The network library could not start the request");
  }
  // From here the Transfer lives in running_ until finish_transfer or shutdown.
  running_.push_back(std::move(transfer));
}

// Called on the network thread for each finished handle; a handle not in running_ is ignored.
void NetworkThread::finish_transfer(CURL* easy, CURLcode result) {
  auto found = std::find_if(running_.begin(), running_.end(),
                            [easy](const auto& transfer) { return transfer->easy.get() == easy; });
  if (found == running_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(*found);
  running_.erase(found);
  curl_multi_remove_handle(multi_.get(), easy);

  HttpResponse& response = transfer->response;
  long status = 0;
  // The status stays 0 when no response arrived, as after a failed connect.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
    response.content_type = content_type;
  }
  curl_off_t uploaded = 0;
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  // A last report adds any upload progress the transfer-info callback had not yet given; with
  // files, report_upload returns at once.
  transfer->report_upload(uploaded);
  response.uploaded_bytes = static_cast<std::size_t>(std::max<curl_off_t>(uploaded, 0));

  // The size error comes first: on_body's refusal surfaces as a write error, and libcurl's own
  // check as CURLE_FILESIZE_EXCEEDED.
  if (transfer->too_large || result == CURLE_FILESIZE_EXCEEDED) {
    response.error = "The reply is larger than " +
                     std::to_string(transfer->request.max_response_bytes) + " bytes";
  } else if (result != CURLE_OK) {
    // libcurl's detailed message when it wrote one, otherwise the general text for the code.
    response.error =
        transfer->error_buffer[0] ? transfer->error_buffer : curl_easy_strerror(result);
  }
  // As in fail: take the completion and response out, destroy the transfer, then call the
  // completion.
  auto completion = std::move(transfer->completion);
  auto finished = std::move(transfer->response);
  transfer.reset();
  if (completion) completion(std::move(finished));
}

}  // namespace platform::net
