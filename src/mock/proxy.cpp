#include "mock/proxy.h"

#include <algorithm>

#include "http/reply_reader.h"
#include "util/text.h"
#include "xmlrpc/value.h"
#include "xmlrpc/value_reader.h"

namespace brevandt::mock {

namespace {

// A header line holding a control character (a bare CR, NUL, ...; a tab is white space) is
// passed over: it is never handed on into the head of the reply to the client.
bool HoldsControl(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

std::string HeaderValue(std::string_view head, std::string_view name) {
  for (std::string_view line : SplitLines(head)) {
    if (HoldsControl(line)) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameText(TrimBlanks(line.substr(0, colon)), name))
      return std::string(TrimBlanks(line.substr(colon + 1)));
  }
  return {};
}

demo::TReply TextReply(int status, const std::string& text) {
  demo::TReply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = demo::TextBody(text + "\n");
  return r;
}

}  // namespace

TCredentials BasicCredentials(std::string_view authorization) {
  authorization = TrimBlanks(authorization);
  if (authorization.size() < 6 || !SameText(authorization.substr(0, 6), "Basic ")) return {};
  std::string decoded;
  if (!xmlrpc::DecodeBase64(TrimBlanks(authorization.substr(6)), decoded)) return {};
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  return {decoded.substr(0, colon), decoded.substr(colon + 1)};
}

TRecordingProxy::TRecordingProxy(asio::io_context& io, TUpstream upstream, TRecordingWriter& writer,
                                 std::function<void(const std::string&)> log, int workers)
    : io_(io), upstream_(std::move(upstream)), writer_(writer), log_(std::move(log)) {
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

TRecordingProxy::~TRecordingProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TRecordingProxy::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every call under way is done
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

demo::TCallHandler TRecordingProxy::Handler() {
  demo::TCallHandler h;
  h.call = [this](demo::TIncomingCall call, demo::TAnswerFn answer) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back([this, call = std::move(call), answer = std::move(answer)]() mutable {
        Forward(std::move(call), std::move(answer));
      });
    }
    wake_.notify_one();
  };
  h.page = [] {
    return "<!DOCTYPE html>\n<html><head><title>brevandt-xmlrpc-mock</title></head><body>"
           "<p>Recording calls into a folder; POST XML-RPC calls to the address this "
           "program printed when it started.</p>"
           "</body></html>\n";
  };
  return h;
}

// On a worker thread: one exchange with the server, then the answer on the server's thread.
void TRecordingProxy::Forward(demo::TIncomingCall call, demo::TAnswerFn answer) {
  auto reply = std::make_shared<demo::TReply>();
  std::string line;
  try {
    std::unique_ptr<THttpClient> client = upstream_.make_client();
    // The client's own sign-in goes on to the server, unless the recording signs in itself
    // (--user): then that one goes with every call. It is never written down.
    for (const auto& [name, value] : call.request.headers)
      if (SameText(name, "Authorization") && client->ServerUser().empty()) {
        const TCredentials c = BasicCredentials(value);
        if (!c.Empty()) client->SetServerCredentials(c);
      }
    std::string method = "?";
    try {
      method = xmlrpc::ReadMessage(call.body).method_name;
    } catch (const Exception&) {
    }
    try {
      std::string body = client->Post(upstream_.url, call.body);
      const std::string type = HeaderValue(client->LastWire().reply_head, "Content-Type");
      std::string file;
      try {
        file = writer_.Add(call.body, body, 200, type.empty() ? "text/xml" : type);
      } catch (const Exception& e) {
        line = "not recorded: " + OneLineSafe(method) + ": " + e.what();
      }
      if (line.empty()) line = "recorded " + OneLineSafe(method) + " as " + file;
      reply->content_type = type.empty() ? "text/xml" : type;
      reply->body = demo::TextBody(std::move(body));
    } catch (const Exception& e) {
      // What the server said, or could not say, goes back to the client; nothing is stored.
      const int status = StatusCodeOf(SplitLines(client->LastWire().reply_head).empty()
                                          ? std::string_view()
                                          : SplitLines(client->LastWire().reply_head)[0]);
      line = "not recorded: " + OneLineSafe(method) + ": " + e.what();
      *reply = TextReply(status >= 400 && status <= 599 ? status : 502,
                         std::string("brevandt-xmlrpc-mock: the server: ") + e.what());
    }
  } catch (const std::exception& e) {
    line = std::string("not recorded: ") + e.what();
    *reply = TextReply(502, std::string("brevandt-xmlrpc-mock: ") + e.what());
  }
  asio::post(io_, [this, reply, line, answer = std::move(answer)] {
    if (log_) log_(line);
    answer(std::move(*reply));
  });
}

}  // namespace brevandt::mock
