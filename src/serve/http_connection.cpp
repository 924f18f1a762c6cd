#include "serve/http_connection.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "serve/service.h"

namespace zemtar {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Reads a request's head and keeps of it only what the server uses: the request line
// and the headers RequestOf takes. Beast takes each line as it is whole and buffers no
// more than the head limit of what it has not taken; the limits on a line, on the
// number of headers and on the whole head are counted here as each line is taken.
class HeadParser final : public http::basic_parser<true> {
 public:
  enum class Fault { kNone, kLineTooLong, kHeaderTooLong, kTooManyHeaders, kHeadTooLarge, kFolded };

  HeadParser() { header_limit(static_cast<std::uint32_t>(HttpLimits::kHeaderBytes)); }

  std::string method;
  std::string target;
  bool line_read = false;  // the request line was whole and well formed
  bool transfer_encoding = false;
  std::size_t headers = 0;  // header lines taken
  Fault fault = Fault::kNone;
  std::string if_none_match;
  std::string accept_language;
  std::string range;

 private:
  static std::string Text(beast::string_view text) { return {text.data(), text.size()}; }

  // The first of equal headers counts.
  static void Keep(std::string& kept, bool& seen, beast::string_view value) {
    if (!seen) kept = Text(value);
    seen = true;
  }

  void on_request_impl(http::verb, beast::string_view method_text, beast::string_view target_text, int version,
                       beast::error_code& ec) override {
    // "METHOD TARGET HTTP/1.1" without its CRLF.
    if (method_text.size() + target_text.size() + 10 > HttpLimits::kLineBytes) {
      fault = Fault::kLineTooLong;
      ec = http::error::header_limit;
      return;
    }
    if (version != 10 && version != 11) {
      ec = http::error::bad_version;
      return;
    }
    bytes_ = method_text.size() + target_text.size() + 12;
    method = Text(method_text);
    target = Text(target_text);
    line_read = true;
  }

  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}

  // Whether the header line that begins with `name_text` goes on in the next line (an
  // obs-fold: the next line starts with a space or a tab). Beast joins such lines into one
  // value, so the line is looked at as it came: the name points into what was read, the
  // line ends at the first LF after it, and Beast has read the byte after that LF (to see
  // whether it folds) before it hands the field on.
  static bool Folded(beast::string_view name_text) {
    const void* end = std::memchr(name_text.data(), '\n', HttpLimits::kHeaderBytes);
    if (end == nullptr) return false;
    const char next = static_cast<const char*>(end)[1];
    return next == ' ' || next == '\t';
  }

  void on_field_impl(http::field name, beast::string_view name_text, beast::string_view value, beast::error_code& ec) override {
    // RFC 9112 lets a server refuse a folded header: what a proxy before it reads as two
    // headers is not read here as one.
    if (Folded(name_text)) {
      fault = Fault::kFolded;
      ec = http::error::bad_value;
      return;
    }
    if (++headers > HttpLimits::kHeaders + HttpLimits::kProxyHeaders) {
      fault = Fault::kTooManyHeaders;
      ec = http::error::header_limit;
      return;
    }
    // "Name: value" without its CRLF.
    if (name_text.size() + 2 + value.size() > HttpLimits::kLineBytes) {
      fault = Fault::kHeaderTooLong;
      ec = http::error::header_limit;
      return;
    }
    bytes_ += name_text.size() + value.size() + 4;
    if (bytes_ > HttpLimits::kHeaderBytes) {
      fault = Fault::kHeadTooLarge;
      ec = http::error::header_limit;
      return;
    }
    switch (name) {
      case http::field::if_none_match: Keep(if_none_match, seen_if_none_match_, value); break;
      case http::field::accept_language: Keep(accept_language, seen_accept_language_, value); break;
      case http::field::range: Keep(range, seen_range_, value); break;
      case http::field::transfer_encoding: transfer_encoding = true; break;
      default: break;
    }
  }

  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override { return body.size(); }
  void on_finish_impl(beast::error_code&) override {}

  std::size_t bytes_ = 0;  // of the lines taken, with their CRLFs
  bool seen_if_none_match_ = false;
  bool seen_accept_language_ = false;
  bool seen_range_ = false;
};

namespace {

// What the service needs of a request's head. A header the service comes to use is
// kept by HeadParser::on_field_impl and passed on here.
WebRequest RequestOf(const HeadParser& head) {
  WebRequest request;
  request.method = head.method;
  const std::string_view target = head.target;
  const std::size_t question = target.find('?');
  // Decoded segment by segment once split, so that an encoded '/' is no separator.
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = QueryOf(target.substr(question + 1));
  request.if_none_match = head.if_none_match;
  request.accept_language = head.accept_language;
  return request;
}

// A size in whole kilobytes, as the 413 texts give it.
std::string Kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024) + " kB"; }
static_assert(HttpLimits::kLineBytes % 1024 == 0 && HttpLimits::kHeaderBytes % 1024 == 0);

// The words of a refusal before a request is read, whose language is not known yet:
// the table's English.
std::string Said(std::string_view key, std::initializer_list<std::string_view> args = {}) {
  return SayWord(Language::kEnglish, key, args);
}

// The 413 for a head that broke one of the limits, in the limits' own figures.
WebReply TooLargeReply(HeadParser::Fault fault) {
  switch (fault) {
    case HeadParser::Fault::kLineTooLong: return ErrorReply(413, Said("api.line_too_long", {Kilobytes(HttpLimits::kLineBytes)}));
    case HeadParser::Fault::kHeaderTooLong:
      return ErrorReply(413, Said("api.header_too_long", {Kilobytes(HttpLimits::kLineBytes)}));
    case HeadParser::Fault::kTooManyHeaders:
      return ErrorReply(
          413, Said("api.too_many_headers", {std::to_string(HttpLimits::kHeaders), std::to_string(HttpLimits::kProxyHeaders)}));
    case HeadParser::Fault::kHeadTooLarge:
    case HeadParser::Fault::kFolded:
    case HeadParser::Fault::kNone: break;
  }
  return ErrorReply(413, Said("api.head_too_large", {Kilobytes(HttpLimits::kHeaderBytes)}));
}

// The 413 for a head that outgrew the head limit before it was whole: which of its
// lines broke a limit, read from what the parser had not taken (after the request line
// once that is read).
WebReply TooLarge(std::string_view buffered, const HeadParser& head) {
  std::size_t lines = head.line_read ? 1 + head.headers : 0;
  while (!buffered.empty()) {
    const std::size_t end = buffered.find('\n');
    const std::size_t length = end == std::string_view::npos ? buffered.size() : end + 1;
    // Each line with its CRLF.
    if (length > HttpLimits::kLineBytes + 2) {
      return TooLargeReply(lines == 0 ? HeadParser::Fault::kLineTooLong : HeadParser::Fault::kHeaderTooLong);
    }
    if (++lines > HttpLimits::kHeaders + HttpLimits::kProxyHeaders + 1) return TooLargeReply(HeadParser::Fault::kTooManyHeaders);
    buffered.remove_prefix(length);
  }
  return TooLargeReply(HeadParser::Fault::kHeadTooLarge);
}

// The answer to a head the parser refused, or nothing when the client merely went
// away (or was too slow) and nothing is answered.
std::optional<WebReply> Refusal(const HeadParser& head, beast::error_code error, std::string_view buffered) {
  if (error.category() != http::make_error_code(http::error::header_limit).category()) return std::nullopt;
  if (error == http::error::end_of_stream || error == http::error::partial_message) return std::nullopt;
  if (head.fault == HeadParser::Fault::kFolded) {
    return ErrorReply(400, Said("api.header_folded"));
  }
  if (head.fault != HeadParser::Fault::kNone) return TooLargeReply(head.fault);
  if (error == http::error::header_limit || error == http::error::buffer_overflow) return TooLarge(buffered, head);
  if (head.transfer_encoding) return ErrorReply(400, Said("api.transfer_encoding"));
  if (!head.line_read) return ErrorReply(400, Said("api.line_unreadable"));
  return ErrorReply(400, Said("api.header_unreadable"));
}

// An error from a handler is a 500 with the error alone.
WebReply Handled(AtlasService& service, const WebRequest& request) {
  std::string what = "unknown";
  try {
    return service.Handle(request);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  return ErrorReply(500, ErrorWords(request, "api.internal", {what}));
}

// The answer the service has at hand for the network thread into *reply, or false; an
// error is a 500 as from a worker.
bool Quick(AtlasService& service, const WebRequest& request, WebReply* reply) {
  std::string what = "unknown";
  try {
    return service.Quick(request, reply);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  *reply = ErrorReply(500, ErrorWords(request, "api.internal", {what}));
  return true;
}

bool EqualLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// Whether a reply asks for its connection to be closed after it.
bool ClosesConnection(const WebReply& reply) {
  return std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& header) {
    if (!EqualLetters(header.first, "Connection")) return false;
    const std::string& value = header.second;
    for (std::size_t at = 0; at + 5 <= value.size(); ++at) {
      if (EqualLetters(std::string_view(value).substr(at, 5), "close")) return true;
    }
    return false;
  });
}

// The status line and headers of an answer into *head, whose room is kept from one
// answer to the next. A HEAD gets the GET's Content-Length; the connection's own headers
// come from here, not from the reply.
void WriteHead(const WebReply& reply, bool close, std::string* head) {
  const auto status = static_cast<unsigned>(reply.status);
  head->clear();
  head->append("HTTP/1.1 ").append(std::to_string(status)).append(" ");
  const beast::string_view reason = http::obsolete_reason(http::int_to_status(status));
  head->append(reason.data(), reason.size());
  head->append("\r\n");
  for (const auto& [key, value] : reply.headers) {
    if (EqualLetters(key, "Connection") || EqualLetters(key, "Content-Length")) continue;
    head->append(key).append(": ").append(value).append("\r\n");
  }
  head->append("X-Content-Type-Options: nosniff\r\nAccept-Ranges: none\r\n");
  if (!reply.type.empty()) head->append("Content-Type: ").append(reply.type).append("\r\n");
  if (reply.status != 304 && reply.status != 204 && reply.status >= 200) {
    head->append("Content-Length: ").append(std::to_string(BodyOf(reply).size())).append("\r\n");
  }
  if (close) {
    head->append("Connection: close\r\n");
  } else {
    head->append("Connection: keep-alive\r\nKeep-Alive: timeout=").append(std::to_string(HttpLimits::kIdleTime.count()));
    head->append("\r\n");
  }
  head->append("\r\n");
}

}  // namespace

// ---------------------------------------------------------------- the open connections

void HttpShared::StopAll() {
  std::vector<std::weak_ptr<HttpConnection>> connections;
  {
    const std::lock_guard lock(mutex);
    for (const auto& [key, connection] : open) connections.push_back(connection);
  }
  for (const std::weak_ptr<HttpConnection>& weak : connections) {
    if (const std::shared_ptr<HttpConnection> connection = weak.lock()) connection->Stop();
  }
}

bool HttpShared::WaitAllClosed(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex);
  return closed.wait_until(lock, until, [this] { return open.empty(); });
}

// ---------------------------------------------------------------- a connection

HttpConnection::HttpConnection(tcp::socket socket, HttpShared& shared)
    : stream_(std::move(socket)), fd_(stream_.socket().native_handle()), shared_(shared) {
  buffer_.max_size(HttpLimits::kHeaderBytes + 16 * 1024);
}

HttpConnection::~HttpConnection() {
  if (!registered_) return;
  {
    const std::lock_guard lock(shared_.mutex);
    shared_.open.erase(this);
  }
  shared_.closed.notify_all();
}

bool HttpConnection::Admit(std::size_t limit) {
  const std::lock_guard lock(shared_.mutex);
  if (shared_.open.size() >= limit) return false;
  shared_.open.emplace(this, weak_from_this());
  registered_ = true;
  return true;
}

void HttpConnection::Start() {
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
}

void HttpConnection::Refuse(WebReply reply) {
  net::post(stream_.get_executor(),
            [self = shared_from_this(), reply = std::move(reply)]() mutable { self->Write(std::move(reply), false, false); });
}

void HttpConnection::Stop() {
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    self->stopping_ = true;
    // A read waits for a client: it ends now. What is handled or written is answered first.
    if (self->state_ == State::kReading || self->state_ == State::kClosing) self->Close();
  });
}

void HttpConnection::WaitForRequest() {
  if (stopping_) return Close();
  // A request that came with the last one is read at once; otherwise the connection may
  // stay idle for a while, and then the next head has its own deadline.
  if (buffer_.size() > 0) return ReadHead();
  // An idle connection keeps no room a large head once took.
  buffer_.shrink_to_fit();
  state_ = State::kReading;
  stream_.expires_after(HttpLimits::kIdleTime);
  stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code error, std::size_t got) {
    if (error) return self->Close();
    self->buffer_.commit(got);
    self->ReadHead();
  });
}

void HttpConnection::ReadHead() {
  if (stopping_) return Close();
  state_ = State::kReading;
  parser_ = std::make_unique<HeadParser>();
  stream_.expires_after(HttpLimits::kHeadTime);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHead(error); });
}

void HttpConnection::OnHead(beast::error_code error) {
  if (state_ == State::kClosed) return;
  if (!error) return Dispatch();
  const net::const_buffer data = buffer_.data();
  std::optional<WebReply> refusal =
      Refusal(*parser_, error, std::string_view(static_cast<const char*>(data.data()), data.size()));
  if (!refusal || stopping_) return Close();
  Write(std::move(*refusal), false, false);
}

void HttpConnection::Dispatch() {
  stream_.expires_never();
  const HeadParser& head = *parser_;
  const bool is_head = head.method == "HEAD";
  if (head.method != "GET" && !is_head) {
    WebReply reply = ErrorReply(405, Said("api.method", {Shown(head.method)}));
    reply.headers.emplace_back("Allow", "GET, HEAD");
    // A body it did not read must not be taken for the next request.
    return Write(std::move(reply), false, false);
  }
  if (head.transfer_encoding) {
    return Write(ErrorReply(400, Said("api.transfer_encoding")), is_head, false);
  }
  if (const boost::optional<std::uint64_t> length = parser_->content_length(); length && *length > 0) {
    return Write(ErrorReply(413, Said("api.body")), is_head, false);
  }
  // No answer is cut to ranges: several get 416, one the whole body.
  if (head.range.find(',') != std::string::npos) {
    return Write(ErrorReply(416, Said("api.ranges")), is_head, parser_->keep_alive());
  }
  const bool keep_alive = parser_->keep_alive();
  WebRequest request = RequestOf(head);
  parser_.reset();
  // What is at hand is answered here, on the network thread; what may wait goes to a worker.
  if (Quick(shared_.service, request, &quick_)) return Write(std::move(quick_), is_head, keep_alive);
  HandOn(std::move(request), is_head, keep_alive);
}

void HttpConnection::HandOn(WebRequest request, bool is_head, bool keep_alive) {
  state_ = State::kHandling;
  std::shared_ptr<HttpConnection> self = shared_from_this();
  client_gone_ = false;
  WatchForClose(++handling_);
  request.gone = [self] { return self->client_gone_.load(); };
  const bool submitted = shared_.workers.Submit([self, request = std::move(request), is_head, keep_alive]() mutable {
    WebReply reply = Handled(self->shared_.service, request);
    request.gone = nullptr;
    net::post(self->stream_.get_executor(), [self, reply = std::move(reply), is_head, keep_alive]() mutable {
      self->Write(std::move(reply), is_head, keep_alive);
    });
  });
  if (!submitted) Write(ErrorReply(503, Said("api.stopping")), is_head, false);
}

void HttpConnection::Write(WebReply reply, bool head, bool keep_alive) {
  if (state_ == State::kClosed) return;
  close_after_ = !keep_alive || stopping_ || ClosesConnection(reply);
  WriteHead(reply, close_after_, &head_);
  body_ = head ? std::string() : std::move(reply.body);
  fixed_body_ = head || !body_.empty() ? std::string_view() : reply.fixed_body;
  state_ = State::kWriting;
  stream_.expires_after(HttpLimits::kWriteTime);
  const std::array<net::const_buffer, 2> buffers = {net::buffer(head_),
                                                    net::buffer(fixed_body_.empty() ? std::string_view(body_) : fixed_body_)};
  net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnWrite(error); });
}

void HttpConnection::OnWrite(beast::error_code error) {
  head_.clear();
  // A body's room up to kKeptBodyBytes is kept for the next quick answer, a tile's most often.
  quick_ = WebReply();
  if (body_.capacity() <= kKeptBodyBytes) {
    body_.clear();
    quick_.body.swap(body_);
  }
  body_ = std::string();
  fixed_body_ = {};
  if (error) return Close();
  if (close_after_ || stopping_) return Linger();
  WaitForRequest();
}

void HttpConnection::Linger() {
  // The answer is sent and the connection half closed; what the client still sends is
  // read and dropped for a moment, so that its unread bytes do not make the close a reset
  // that could lose the answer before the client has read it.
  state_ = State::kClosing;
  // A server that stops does not wait for a client that has sent nothing more.
  if (stopping_ && buffer_.size() == 0 && NothingUnread()) return Close();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  buffer_.clear();
  discarded_ = 0;
  stream_.expires_after(HttpLimits::kLingerTime);
  Discard();
}

void HttpConnection::Discard() {
  stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code error, std::size_t got) {
    self->discarded_ += got;
    if (error || self->state_ != State::kClosing || self->discarded_ > HttpLimits::kLingerBytes) return self->Close();
    self->Discard();
  });
}

void HttpConnection::Close() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
  buffer_.clear();
  buffer_.shrink_to_fit();
}

bool HttpConnection::NothingUnread() const {
  char byte = 0;
  return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void HttpConnection::WatchForClose(std::uint64_t handling) {
  stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), handling](beast::error_code error) {
    // An answer written meanwhile, or a connection closed, ends the watch.
    if (error || self->state_ != State::kHandling || self->handling_ != handling) return;
    switch (self->PeekClient()) {
      case Peeked::kGone: self->client_gone_ = true; break;
      case Peeked::kData: break;
      case Peeked::kNothing: self->WatchForClose(handling); break;
    }
  });
}

HttpConnection::Peeked HttpConnection::PeekClient() const {
  // No read is pending while a request is handled, so the socket's next byte is the
  // client's: none and an end means it has closed; a request it sent meanwhile is data.
  char byte = 0;
  const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return Peeked::kGone;
  if (got > 0) return Peeked::kData;
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR ? Peeked::kGone : Peeked::kNothing;
}

}  // namespace zemtar
