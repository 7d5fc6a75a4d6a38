#include "OrlumeCore/Search/Redaction/ToolOptions.hpp"

#include <string>

namespace orlume::redaction {

const CredentialPattern kPasswordOption{
    "(?i)(?<![A-Za-z0-9-])--(?:[a-z0-9]+-)*(?:password|passwd|passphrase|pass|token|secret|api-?key)"
    "(?:[ \\t]*=[ \\t]*|[ \\t]+)({argument})",
    {}, {}, 1, u"--"};

namespace {


// The password options of common tools, one row a tool (or a family of tools that share the
// option): where the password stands after the tool's name on the same command line. Each row is
// compiled into one more pattern, run where the tools' patterns stand in the list above.
struct ToolOption {
  std::string_view tools;   // the names, as a regular expression's alternatives
  std::string_view before;  // what stands between the name's command and the password
  std::string_view value;   // the password itself
  std::string_view after = {};  // what must follow it, when the form says so
  std::u16string_view anchor = {};
};

// A glued value: the rest of the word.
constexpr std::string_view kGlued = "[^\\s\\u2060]+";
// A password after "user:" or "user%", to the argument's end.
constexpr std::string_view kAfterUser = "[^\\s'\"\\u2060]+";

constexpr ToolOption kToolOptions[] = {
    // "mysql -u root -pX" ("-P" is the port)
    {"(?i:mysql[a-z]*|mariadb[a-z-]*)", "{command}-p", kGlued, {}, u"-p"},
    {"sshpass", "{command}-p[ \\t]*", "{argument}", {}, u"sshpass"},
    {"redis-cli", "{command}-a[ \\t]+", "{argument}", {}, u"redis-cli"},
    // "docker login -p X" and the other registry clients
    {"docker|podman|nerdctl|buildah|skopeo|helm(?:[ \\t]+registry)?", "[ \\t]+login{command}-p[ \\t]+", "{argument}", {},
     u"login"},
    // "curl -u deploy:X"
    {"(?i:curl|wget|http|https)", "{command}(?:-u|--user)[ \\t=]*['\"]?[^\\s:'\"]*:", kAfterUser, {}, u"-u"},
    // "smbclient //nas/share -U ada%X"
    {"smbclient|rpcclient|smbget|smbcacls", "{command}(?:-U|--user(?:name)?)[ \\t=]*['\"]?[^\\s%'\"]*%", kAfterUser, {},
     u"%"},
    {"zip|unzip|zipcloak", "{command}-P[ \\t]*", "{argument}", {}, u"-p"},
    {"ssh-keygen", "{command}-N[ \\t]*", "{argument}", {}, u"-n"},
    // "openssl enc -k X", "-pass pass:X" ("-pass file:…" and "env:…" name no password)
    {"openssl", "{command}(?:-k[ \\t]+|-pass(?:in|out)?[ \\t]+['\"]?pass:)", "{argument}", {}, u"openssl"},
    {"mongosh|mongo|mongodump|mongorestore|mongoexport|mongoimport", "{command}-p[ \\t]+", "{argument}", {}, u"mongo"},
    // "htpasswd -b file user X" (and "-c", "-B" beside "-b")
    {"htpasswd", "(?=[^\\r\\n|;&]*[ \\t]-[A-Za-z]*b)(?:[ \\t]+-[A-Za-z]+)*[ \\t]+{argument}[ \\t]+{argument}[ \\t]+",
     "{argument}", {}, u"htpasswd"},
    {"wpa_passphrase", "[ \\t]+{argument}[ \\t]+", "{argument}", {}, u"wpa_passphrase"},
    // "echo 'user:X' | chpasswd": the password stands before the tool
    {"echo|printf", "[ \\t]+['\"]?[^\\s:'\"]+:", kAfterUser, "(?=['\"]?[ \\t]*\\|[ \\t]*(?:sudo[ \\t]+)?chpasswd)", u"chpasswd"},
};

}  // namespace

const std::vector<CredentialPattern>& toolOptionPatterns() {
  static const std::vector<std::string> sources = [] {
    std::vector<std::string> all;
    for (const ToolOption& tool : kToolOptions) {
      all.push_back("\\b(?:" + std::string(tool.tools) + ")\\b" + std::string(tool.before) + "(" +
                    std::string(tool.value) + ")" + std::string(tool.after));
    }
    return all;
  }();
  static const std::vector<CredentialPattern> patterns = [] {
    std::vector<CredentialPattern> all;
    for (size_t i = 0; i < std::size(kToolOptions); ++i) {
      all.push_back({sources[i], {}, {}, 1, kToolOptions[i].anchor});
    }
    return all;
  }();
  return patterns;
}

}  // namespace orlume::redaction
