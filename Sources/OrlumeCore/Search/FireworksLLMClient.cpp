#include "OrlumeCore/Search/FireworksLLMClient.hpp"

#include <curl/curl.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "OrlumeCore/Common/ShownURL.hpp"
#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume {

namespace {

using nlohmann::json;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isValidUtf8(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

// The bearer token goes into a header line: a line break in it would start a header of its own.
bool holdsLineBreak(std::string_view key) { return key.find_first_of("\r\n") != std::string_view::npos; }

struct Exchange {
  std::string body;
  std::stop_token stop;
  bool stopped = false;

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    exchange.body.append(data, size * count);
    return size * count;
  }

  // Called by libcurl about once a second and on every chunk: a stop request aborts the transfer
  // itself, so the connection closes rather than lingering after the caller gave up.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(self);
    if (!exchange.stop.stop_requested()) return 0;
    exchange.stopped = true;
    return 1;
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

int64_t counter(const json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end() || !it->is_number_integer()) return 0;
  return it->get<int64_t>();
}

}  // namespace

FireworksLLMClient::UsageCounts FireworksLLMClient::Usage::read() const {
  std::lock_guard lock(mu_);
  return counts_;
}

void FireworksLLMClient::Usage::write(const UsageCounts& counts) {
  std::lock_guard lock(mu_);
  counts_ = counts;
}

FireworksLLMClient::FireworksLLMClient(std::string modelName, std::shared_ptr<const APIKeySource> keys)
    : FireworksLLMClient(std::move(modelName), std::string()) {
  keys_ = std::move(keys);
}

FireworksLLMClient::FireworksLLMClient(std::string modelName, std::string apiKey)
    : modelName_(std::move(modelName)), apiKey_(std::move(apiKey)), usage_(std::make_shared<Usage>()) {
  const char* override = std::getenv(baseURLVariable);
  const std::string base = override != nullptr && *override != '\0' ? override : defaultBaseURL;
  if (auto endpoint = endpointFor(base)) {
    endpoint_ = std::move(*endpoint);
  } else {
    baseURLProblem_ = std::string(baseURLVariable) + " is not an http or https URL (scheme, host, port and an "
                      "optional path, nothing else): \"" + shownURL(base) + "\"";
  }
}

std::optional<std::string> FireworksLLMClient::endpointFor(std::string_view base) {
  size_t hostStart = 0;
  if (base.starts_with("https://")) {
    hostStart = 8;
  } else if (base.starts_with("http://")) {
    hostStart = 7;
  } else {
    return std::nullopt;
  }
  for (const char c : base) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '?' || c == '#' || c == '@' || c == '\\') return std::nullopt;
  }
  std::string_view rest = base.substr(hostStart);
  if (rest.empty() || rest.front() == '/' || rest.front() == ':') return std::nullopt;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + endpointPath;
}

std::string FireworksLLMClient::requestBody(const std::string& systemPrompt, const std::string& userPrompt) const {
  const json body = {
      {"model", modelName_},
      {"messages", json::array({{{"role", "system"}, {"content", systemPrompt}},
                                {{"role", "user"}, {"content", userPrompt}}})},
      {"max_tokens", maxTokens},
      {"temperature", temperature},
  };
  // Invalid UTF-8 in captured text is sent as U+FFFD rather than failing the question.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string FireworksLLMClient::synthesize(const std::string& systemPrompt, const std::string& userPrompt,
                                           std::stop_token stop) const {
  if (!baseURLProblem_.empty()) throw RAGError::apiError(baseURLProblem_);
  const std::string apiKey = keys_ ? keys_->apiKey() : apiKey_;
  if (holdsLineBreak(apiKey)) {
    throw RAGError::apiError("the API key holds a line break; store it again without one");
  }
  if (stop.stop_requested()) throw RAGError::timeout();

  initialiseCurlOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw RAGError::apiError("the request could not be set up");
  CURL* c = curl.get();

  const std::string body = requestBody(systemPrompt, userPrompt);
  HeaderList headers;
  headers.add("Content-Type: application/json");
  headers.add("Authorization: Bearer " + apiKey);
  // libcurl would otherwise wait a second for "100 Continue" before sending a large prompt.
  headers.add("Expect:");

  Exchange exchange;
  exchange.stop = stop;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, endpoint_.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "orlume");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(requestTimeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);

  const CURLcode result = curl_easy_perform(c);
  if (exchange.stopped) throw RAGError::timeout();
  switch (result) {
    case CURLE_OK:
      break;
    // Without a network the name lookup is what fails first; a host that refuses or cannot be
    // routed to is the same situation for the user.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      throw RAGError::offline();
    case CURLE_OPERATION_TIMEDOUT:
      throw RAGError::timeout();
    default:
      throw RAGError::apiError(message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(result)));
  }

  long status = -1;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) status = -1;
  if (status < 200 || status > 299) {
    const std::string start = exchange.body.substr(0, errorBodyBytes);
    throw RAGError::apiError("HTTP " + std::to_string(status) + ": " + (isValidUtf8(start) ? start : ""));
  }

  const json reply = json::parse(exchange.body);
  const auto shapeError = [] { return RAGError::apiError("unexpected response shape"); };
  if (!reply.is_object() || reply.empty()) throw shapeError();
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) throw shapeError();
  for (const json& choice : *choices) {
    if (!choice.is_object()) throw shapeError();
  }
  const json& first = choices->front();
  const auto messageField = first.find("message");
  if (messageField == first.end() || !messageField->is_object()) throw shapeError();
  const auto content = messageField->find("content");
  if (content == messageField->end() || !content->is_string()) throw shapeError();

  if (const auto usage = reply.find("usage"); usage != reply.end() && usage->is_object()) {
    usage_->write({counter(*usage, "prompt_tokens"), counter(*usage, "completion_tokens"),
                   counter(*usage, "total_tokens")});
  }
  return content->get<std::string>();
}

}  // namespace orlume
