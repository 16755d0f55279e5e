#pragma once

// A scripted stand-in for the service, strict in both directions: a test
// names every request it expects, in order per method and path; a request
// nobody expected, or an expectation nobody used, fails the test by name.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

struct FormPart {
  std::string filename, contentType, content;
};

struct RecordedRequest {
  std::string method;
  std::string path;                            // with the query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;  // empty for a multipart form, whose parts go to `form`
  std::map<std::string, FormPart> form;

  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::map<std::string, std::string> headers;
  int delayMs = 0;  // held back this long (or until the service stops) before answering
};

class FakeService {
 public:
  // Plain HTTP; with a certificate and key, HTTPS.
  FakeService();
  FakeService(const std::string& certFile, const std::string& keyFile);
  ~FakeService();

  // "http://127.0.0.1:PORT" (or https).
  std::string base() const { return base_; }
  std::string api() const { return base_ + "/api/v1"; }

  // Expects one request; answers it with `reply`.
  FakeService& expect(const std::string& method, const std::string& path, Reply reply);
  FakeService& expect(const std::string& method, const std::string& path, int status,
                      const std::string& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return expect(method, path, reply);
  }

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  // Checks that every expectation was used and nothing unexpected came; the
  // destructor does it too.
  void verify();

 private:
  struct Expectation {
    std::string method, path;
    Reply reply;
  };
  void start();
  void handle(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string base_;
  mutable std::mutex mu_;
  std::condition_variable stopping_;  // wakes answers held back
  bool stopped_ = false;
  std::deque<Expectation> pending_;
  std::vector<RecordedRequest> received_;
  std::vector<std::string> unexpected_;
  bool verified_ = false;
};

}  // namespace tolvane::test
