// Secrets as people type them every day, where the value is not random or its label has no ":"
// or "=": chat lines, the password options of common tools, login files, variables set before a
// command, assignments in shell, YAML, JSON, .env and Python; with what stands after the value
// (the rest of the command line, the URL after a quoted header) that must stay. Beside them the
// random pieces the screen leaves (a key's body beside a window's cut mark, random lower-case
// tokens, key blocks whose dashes recognition misread, a URL password holding "@", a key's rest
// after exactly two blanks), and ordinary lines about passwords that must stay whole. The
// redactor's tables and the roads out of the machine read the same rows.
#pragma once

#include <string>
#include <vector>

namespace orlume::testing {

struct TypedSecret {
  const char* category;
  std::string text;                  // as the screen holds it
  std::vector<std::string> secrets;  // what must not leave (a key block's marker words too)
  std::string kept;                  // what must leave as it stands ("" when nothing needs to)
};

inline std::vector<TypedSecret> typedSecrets() {
  const std::string cut = "\u2060";  // the mark beside a word a window's edge cut
  const std::string body = "Ab3dEf6hIj9l";  // twelve characters of a key's body
  return {
      // A label and its value in a chat line or in prose: after "is", "was", ":" or a blank.
      {"chat line", "guest wifi password is heronfield42, please do not forward", {"heronfield42"},
       ", please do not forward"},
      {"chat line", "the wifi pw is Saffron-Otter-772", {"Saffron-Otter-772"}, "the wifi pw is "},
      {"chat line", "staging db pw: Tidewater-Gull-58", {"Tidewater-Gull-58"}, "staging db "},
      {"chat line", "Marguerite: my pin is 4821, the door code", {"4821"}, ", the door code"},
      {"chat line", "api key is Zq8Lm3Vd7Kp2 until Friday", {"Zq8Lm3Vd7Kp2"}, " until Friday"},
      {"chat line", "secret Brambleworth!62 for the webhook", {"Brambleworth!62"}, " for the webhook"},
      {"chat line", "the new passcode: 739104", {"739104"}, "the new "},
      {"chat line", "the password was Hadrian4Pike2031 until the reset", {"Hadrian4Pike2031"}, " until the reset"},
      {"chat line", "wifi password is 'Nettle&Moss19' (case matters)", {"Nettle&Moss19"}, " (case matters)"},
      {"chat line", "the admin password is now quorvelynt", {"quorvelynt"}, ""},
      {"chat line", "the old password was vendrimolk, ask Ines for the new one", {"vendrimolk"},
       ", ask Ines for the new one"},
      {"chat line", "the door password is \"open sesame\" (lower case)", {"open sesame"}, " (lower case)"},
      {"chat line", "guest wifi password is\nheronfield42", {"heronfield42"}, "guest wifi password is\n"},
      // Passwords given to the tools that take them.
      {"tool option", "mysql -u root -pHadrian4Pike2031", {"Hadrian4Pike2031"}, "mysql -u root -p"},
      {"tool option", "mysqldump -uroot -pHadrian4Pike2031 shop > shop.sql", {"Hadrian4Pike2031"}, " shop > shop.sql"},
      {"tool option", "sshpass -p 'Brambleworth!62' ssh deploy@web1", {"Brambleworth!62"}, " ssh deploy@web1"},
      {"tool option", "sshpass -pBrambleworth62 scp a.tar web1:", {"Brambleworth62"}, " scp a.tar web1:"},
      {"tool option", "curl -u deploy:Marram7Grass-Tide https://api.example.org/v1/jobs", {"Marram7Grass-Tide"},
       " https://api.example.org/v1/jobs"},
      {"tool option", "curl -u 'deploy:Marram7Grass-Tide' https://api.example.org/v1/jobs", {"Marram7Grass-Tide"},
       " https://api.example.org/v1/jobs"},
      {"tool option", "docker login -u ci -p Quince77Harbor registry.example.org", {"Quince77Harbor"},
       " registry.example.org"},
      {"tool option", "podman login -u ci -p Quince77Harbor quay.example.org", {"Quince77Harbor"}, " quay.example.org"},
      {"tool option", "redis-cli -h cache.internal -a Glimmer55Sparrow ping", {"Glimmer55Sparrow"}, " ping"},
      {"tool option", "deploy --token Pq4Wz8Rt2Yx6 --env prod", {"Pq4Wz8Rt2Yx6"}, " --env prod"},
      {"tool option", "app --password Fennel-Drift-904", {"Fennel-Drift-904"}, "app --password "},
      {"tool option", "gpg --batch --passphrase Wren-Cobalt-313 -d backup.gpg", {"Wren-Cobalt-313"}, " -d backup.gpg"},
      {"tool option", "wget --user=deploy --password=Marram7Grass-Tide https://files.example.org/a.tar",
       {"Marram7Grass-Tide"}, " https://files.example.org/a.tar"},
      {"tool option", "app --db-password=Fennel-Drift-904 --port 5432", {"Fennel-Drift-904"}, " --port 5432"},
      // A value of one word ends at that word: the rest of the command line stays.
      {"one word", "pg_dump --password=Xq7Lm2Vd9Kp --host reports.internal mydb > out.sql", {"Xq7Lm2Vd9Kp"},
       " --host reports.internal mydb > out.sql"},
      {"one word", "password: hunter2 and more", {"hunter2"}, " and more"},
      {"one word", "mytoken = abc123 rest\tInbox", {"abc123"}, " rest\tInbox"},
      // A login file, in a terminal and in an editor.
      {"login file", "machine git.example.org login deploy password Tern5Harbor8Quay", {"Tern5Harbor8Quay"},
       "machine git.example.org login deploy password "},
      {"login file", "machine git.example.org\n  login deploy\n  password Tern5Harbor8Quay", {"Tern5Harbor8Quay"},
       "  login deploy\n"},
      {"login file", "  3 machine git.example.org login deploy password Tern5Harbor8Quay\n~\n~\n\"~/.netrc\" 1L, 64B",
       {"Tern5Harbor8Quay"}, "\"~/.netrc\" 1L, 64B"},
      {"login file", "machine files.example.org login ada password sunflowerfield", {"sunflowerfield"}, ""},
      // A variable set for the command after it.
      {"environment", "PGPASSWORD='Nettle&Moss19' psql -h db -U app", {"Nettle&Moss19"}, " psql -h db -U app"},
      {"environment", "PGPASSWORD=\"Nettle&Moss19\" psql -h db -U app", {"Nettle&Moss19"}, " psql -h db -U app"},
      {"environment", "PGPASSWORD=Nettle9Moss psql -h db -U app", {"Nettle9Moss"}, " psql -h db -U app"},
      {"environment", "DEPLOY_TOKEN=Zr8Kq2Lm5Nx7 ./deploy.sh", {"Zr8Kq2Lm5Nx7"}, " ./deploy.sh"},
      {"environment", "MYSQL_PWD=Hadrian4Pike2031 mysql -u root", {"Hadrian4Pike2031"}, " mysql -u root"},
      {"environment", "STRIPE_KEY=Zr8Kq2Lm5Nx7Wd3", {"Zr8Kq2Lm5Nx7Wd3"}, ""},
      {"environment", "export REGISTRY_AUTH=ZGVwbG95OlF1aW5j", {"ZGVwbG95OlF1aW5j"}, "export "},
      // Assignments in the languages of code and configuration.
      {"code", "db:\n  password: Hadrian4Pike2031\n  host: db.internal", {"Hadrian4Pike2031"}, "\n  host: db.internal"},
      {"code", "  db_password: \"Hadrian4Pike2031\"", {"Hadrian4Pike2031"}, ""},
      {"code", "{\"user\": \"app\", \"password\": \"Hadrian4Pike2031\", \"host\": \"db\"}", {"Hadrian4Pike2031"},
       ", \"host\": \"db\"}"},
      {"code", "{\"auths\": {\"registry.example.org\": {\"auth\": \"ZGVwbG95OlF1aW5j\"}}}", {"ZGVwbG95OlF1aW5j"}, ""},
      {"code", "conn = connect(host=\"db\", password=\"Hadrian4Pike2031\", port=5432)", {"Hadrian4Pike2031"},
       ", port=5432)"},
      {"code", "os.environ[\"API_KEY\"] = \"Zr8Kq2Lm5Nx7\"", {"Zr8Kq2Lm5Nx7"}, "os.environ[\""},
      {"code", "SMTP_PASSWORD=Quince77Harbor\nSMTP_HOST=mail.example.org", {"Quince77Harbor"},
       "\nSMTP_HOST=mail.example.org"},
      {"code", "password: correct horse battery\nhost: db.internal", {"correct horse battery"}, "\nhost: db.internal"},
      // A header inside a quoted argument ends at its closing quote.
      {"quoted header", "curl -H 'Authorization: Bearer 9f1c2b7e4a3d4e8b' https://api.example.org/v1/jobs",
       {"9f1c2b7e4a3d4e8b"}, "' https://api.example.org/v1/jobs"},
      {"quoted header", "curl -H \"Authorization: Bearer 9f1c2b7e4a3d4e8b\" https://api.example.org/v1/jobs",
       {"9f1c2b7e4a3d4e8b"}, "\" https://api.example.org/v1/jobs"},
      {"quoted header", "curl -H \"Authorization: Basic ZGVwbG95OlF1aW5j\" -d @job.json https://api.example.org",
       {"ZGVwbG95OlF1aW5j"}, " -d @job.json https://api.example.org"},
      // A random piece beside a window's cut mark, whatever its prefix.
      {"beside a cut mark", "whsec_" + body + cut + "\tInbox: 3 unread", {body}, "\tInbox: 3 unread"},
      {"beside a cut mark", "npm_" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "hf_" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "SG." + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "pk_live_" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "sk-ant-" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "shpat_" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "dop_v1_" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "ghp_" + body + cut + "\tInbox", {body}, "\tInbox"},
      {"beside a cut mark", "Inbox\t" + cut + "Xq7Lm2Vd9KpR rest of the key's line", {"Xq7Lm2Vd9KpR"},
       " rest of the key's line"},
      // Random lower-case tokens, whatever vowels they hold.
      {"random lower case", "saw zoxckgfmfzmcywdtxhjub4k2q9x7mzp1 today", {"zoxckgfmfzmcywdtxhjub"}, " today"},
      {"random lower case", "saw qkpimyjun78yhou1yov1u8snoqjeuk5a today", {"qkpimyjun78yhou1"}, " today"},
      {"random lower case", "saw vhfodaakeknkziwxu3bohosi6nsz85jk today", {"vhfodaakeknkziwx"}, " today"},
      // Key blocks whose dashes recognition misread.
      {"key block", "Neeee- BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAAB\n"
                    "QyNTUxOQAAACBQnqXcLmB0GnWqYq\n-----END OPENSSH PRIVATE KEY-----",
       {"PRIVATE KEY", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAAB", "QyNTUxOQAAACBQnqXcLmB0GnWqYq"}, ""},
      {"key block", "\u2014---BEGIN RSA PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n$ ls",
       {"PRIVATE KEY", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7"}, "\n$ ls"},
      {"key block", "----- BEGIN PRIVATE KEY -----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n",
       {"PRIVATE KEY", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7"}, ""},
      {"key block", "=====BEGIN EC PRIVATE KEY=====\nMHcCAQEEIBkg4Vf3aJ8Lq2Xz9mWc0Ty7hR5nP1sKdE6uGvHbN3oA\n$",
       {"PRIVATE KEY", "MHcCAQEEIBkg4Vf3aJ8Lq2Xz9mWc0Ty7hR5nP1sKdE6uGvHbN3oA"}, "\n$"},
      // The edges of the rules: a URL password holding "@", a key's rest after exactly two blanks.
      {"edge", "postgres://app:p@ss-W0rd@db.internal/orders", {"p@ss", "ss-W0rd"}, "@db.internal/orders"},
      {"edge", "sk-abcdefghij0123456789  Inbox\nKLM3NO ok", {"abcdefghij0123456789", "KLM3NO"}, "  Inbox\n"},
  };
}

// Lines about passwords and tokens, and command lines that name the options without a value:
// all stay whole.
inline std::vector<std::string> typedOrdinaryLines() {
  return {
      "I forgot my password",
      "the password is wrong",
      "pass the salt",
      "pin the tab",
      "token ring",
      "the password was reset yesterday",
      "Password is required and must be 8 characters",
      "Your password must contain at least 8 characters",
      "The token has expired, sign in again",
      "the access token expired",
      "the passcode was changed",
      "Passwords do not match",
      "Password strength: strong",
      "password reset link sent to ada@example.org",
      "PIN entry: 4 digits",
      "the pin 2 on the header",
      "pin=5 led",
      "a secret Santa party",
      "The secret is out",
      "her secret was safe with me",
      "the token is valid until Friday",
      "Token budget 128000",
      "psql --password --host db mydb",
      "docker login --password-stdin registry.example.org",
      "--password-file ~/.pgpass",
      "ssh -p 2222 deploy@web1",
      "docker run -p 8080:80 -u 1000:1000 nginx",
      "mysql -u root -P 3306 -p mydb",
      "pwd && ls",
      "kubectl get secret db-creds -o yaml",
      // From manuals and dictionary definitions: a rare word, a name, an identifier or a number
      // after a bare label is prose.
      "a member of a secret 17th-century society of philosophers",
      "a secret (method or device or formula) that gives an advantage",
      "acting together in secret towards a fraudulent end",
      "crypto: allow zero-length secret KeyObject (Filip Skokan)",
      "build: pin macOS GitHub runner to macos-10.15",
      "// error: Unexpected token 'o', \"not json\" is not valid JSON",
      "Password HOWTO (included in the doc-linux package)",
      "passing an empty password and/or salt to crypto.pbkdf2()",
      "specifying `tokens: true` in the configuration",
  };
}

}  // namespace orlume::testing
