// Secrets as people type them every day, where the value is not random or its label has no ":"
// or "=": chat lines, the password options of common tools, login files, variables set before a
// command, assignments in shell, YAML, JSON, .env and Python; with what stands after the value
// (the rest of the command line, the URL after a quoted header) that must stay. Beside them the
// random pieces the screen leaves (a key's body beside a window's cut mark, random lower-case
// tokens, key blocks whose dashes recognition misread, a URL password holding "@", a key's rest
// after exactly two blanks), and ordinary lines about passwords that must stay whole. Beside the
// forms, secrets known by their neighbourhood and their shape: labels that reach their value
// across a clause, labels in the desktop's languages and as recognition misreads them, markup,
// tables and colon-separated login files, passphrases of plain words, words shaped like
// passwords with no label; typed whole, wrapped by a terminal and in an editor with line numbers
// (the recognition test draws and reads the same rows). Each row says whether the rules before
// them held it. The redactor's tables and the roads out of the machine read the same rows.
#pragma once

#include <string>
#include <vector>

namespace orlume::testing {

struct TypedSecret {
  const char* category;
  std::string text;                  // as the screen holds it
  std::vector<std::string> secrets;  // what must not leave (a key block's marker words too)
  std::string kept;                  // what must leave as it stands ("" when nothing needs to)
  // Whether the rules before secrets were known by their shape and their neighbourhood held
  // every secret of the row: a row they held must stay held.
  bool heldBefore = true;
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
      // A label reaches its value across the clause after it, to the line's or the sentence's end.
      {"label reaches", "the password for the print server is heronfield42", {"heronfield42"},
       "the password for the print server is ", false},
      {"label reaches", "wifi pw for guests: heronfield42 (ask at the desk)", {"heronfield42"}, " (ask at the desk)",
       false},
      {"label reaches", "creds for the camera: admin / kiebitzmoor77", {"kiebitzmoor77"}, "camera: admin / ", false},
      {"label reaches", "my login for the intranet is ternharbor58", {"ternharbor58"}, "my login for the intranet is ",
       false},
      {"label reaches", "use quaystone91 to log in", {"quaystone91"}, " to log in", false},
      {"label reaches", "the password for user ada2024 is kiebitzmoor77", {"ada2024", "kiebitzmoor77"},
       "the password for user ", false},
      {"label reaches", "the password to the guest wifi is heronfield42", {"heronfield42"}, "the password to the guest wifi is ",
       false},
      {"label reaches", "the password for the old print server upstairs is ada2024", {"ada2024"}, " upstairs is ",
       false},
      {"label reaches", "Slack: the password for the NAS\nis heronfield42", {"heronfield42"}, "Slack: ", false},
      // Labels as people write them, in the languages of the desktop, as recognition misreads them.
      {"labels as written", "pass for the nas: heronfield42", {"heronfield42"}, "pass for the nas: ", false},
      {"labels as written", "pass phrase = heronfield42", {"heronfield42"}, "pass phrase = ", false},
      {"labels as written", "creds: heronfield42", {"heronfield42"}, "creds: ", false},
      {"labels as written", "login: ternharbor58 for the VPN", {"ternharbor58"}, " for the VPN", false},
      {"labels as written", "your verification code is 381920", {"381920"}, "your verification code is ", false},
      {"labels as written", "Your sign-in code: 55012873. It expires in 10 minutes.", {"55012873"},
       ". It expires in 10 minutes.", false},
      {"labels as written", "the door code is 4471, the alarm code 90321", {"4471", "90321"}, ", the alarm code ",
       false},
      {"labels as written", "Das WLAN-Passwort ist amselheide42", {"amselheide42"}, "Das WLAN-Passwort ist ", false},
      {"labels as written", "Kennwort:amselheide42", {"amselheide42"}, "Kennwort:", false},
      {"labels as written", "le mot de passe du wifi est mouettesable7", {"mouettesable7"}, "le mot de passe du wifi est ",
       false},
      {"labels as written", "la contraseña es gaviotaplaya7", {"gaviotaplaya7"}, "la contraseña es ", false},
      {"labels as written", "la password del wifi è gabbianoduna7", {"gabbianoduna7"}, "la password del wifi è ", false},
      {"labels as written", "a senha do wifi é garçaareia7", {"garçaareia7"}, "a senha do wifi é ", false},
      {"labels as written", "het wachtwoord is meeuwduin7", {"meeuwduin7"}, "het wachtwoord is ", false},
      {"labels as written", "lösenordet är trutsand7", {"trutsand7"}, "lösenordet är ", false},
      {"labels as written", "hasło to mewapiasek7", {"mewapiasek7"}, "hasło to ", false},
      {"labels as written", "hasło do wifi to Mewa-Piasek-77", {"Mewa-Piasek-77"}, "hasło do wifi to ", false},
      {"labels as written", "Passwora: heronfield42", {"heronfield42"}, "Passwora: ", false},
      {"labels as written", "pas5word for the nas: heronfield42", {"heronfield42"}, "pas5word for the nas: ", false},
      {"labels as written", "wifi pass\nword: heronfield42", {"heronfield42"}, "wifi pass\nword: ", false},
      {"labels as written", "Pass-\nwort ist amselheide42", {"amselheide42"}, "Pass-\nwort ist ", false},
      // A passphrase of plain words after "is" or ":" goes to the clause's end.
      {"passphrase", "the wifi password is linen harbour swallow", {"linen harbour swallow"}, "the wifi password is ",
       false},
      {"passphrase", "our guest pw is marble quiet otter. Enjoy your stay", {"marble quiet otter"}, ". Enjoy your stay",
       false},
      // Typed in vim with line numbers, and wrapped by a terminal.
      {"passphrase", "  4 the wifi password is linen harbour swallow\n~\n~\n\"notes.txt\" 4L, 120B",
       {"linen harbour swallow"}, "\"notes.txt\" 4L, 120B", false},
      {"label reaches", "Marguerite: the password for the print serv\ner is heronfield42", {"heronfield42"},
       "Marguerite: ", false},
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
      {"tool option", "zip -P heronfield42 -r backup.zip docs/", {"heronfield42"}, " -r backup.zip docs/", false},
      {"tool option", "ssh-keygen -t ed25519 -N 'heronfield42' -f ~/.ssh/id_nas", {"heronfield42"},
       " -f ~/.ssh/id_nas", false},
      {"tool option", "openssl enc -aes-256-cbc -k heronfield42 -in a.tar -out a.enc", {"heronfield42"},
       " -in a.tar -out a.enc", false},
      {"tool option", "openssl pkcs12 -export -in c.pem -passout pass:heronfield42 -out c.p12", {"heronfield42"},
       " -out c.p12", false},
      {"tool option", "mongosh -u admin -p heronfield42 mongodb://db.internal", {"heronfield42"},
       " mongodb://db.internal", false},
      {"tool option", "smbclient //nas/share -U ada%heronfield42", {"heronfield42"}, "smbclient //nas/share -U ada%",
       false},
      {"tool option", "htpasswd -b -c /etc/nginx/.htpasswd ada heronfield42", {"heronfield42"},
       "htpasswd -b -c /etc/nginx/.htpasswd ada ", false},
      {"tool option", "wpa_passphrase HomeNet heronfield42 > wpa.conf", {"heronfield42"}, " > wpa.conf", false},
      {"tool option", "echo 'ada:heronfield42' | sudo chpasswd", {"heronfield42"}, "' | sudo chpasswd", false},
      {"tool option", "printf 'ines:kiebitzmoor77\\n' |chpasswd", {"kiebitzmoor77"}, "printf 'ines:", false},
      {"tool option", "  9 zip -P heronfield42 -r backup.zip docs/\n~\n:wq", {"heronfield42"}, " -r backup.zip", false},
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
      // Structured forms: markup tags, tables with a password column, colon-separated login files.
      {"structured", "<Password>heronfield42</Password>", {"heronfield42"}, "</Password>", false},
      {"structured", "  <secret> kiebitzmoor77 </secret>\n  <user>ada</user>", {"kiebitzmoor77"}, "<user>ada</user>",
       false},
      {"structured", "host        user     password\nweb1        deploy   heronfield42\ndb1         app      kiebitzmoor77",
       {"heronfield42", "kiebitzmoor77"}, "db1         app      ", false},
      {"structured", "| user | password |\n|------|----------|\n| ada  | sunflowerfield |\n| ines | heronfield42 |",
       {"sunflowerfield", "heronfield42"}, "| ines | ", false},
      {"structured", "name,login,password\nprinter,admin,heronfield42\nrouter,root,kiebitzmoor77",
       {"heronfield42", "kiebitzmoor77"}, "router,root,", false},
      {"structured", "db.internal:5432:orders:app:heronfield42", {"heronfield42"}, "db.internal:5432:orders:app:", false},
      {"structured", "  2 *:*:*:replicator:kiebitzmoor77\n~", {"kiebitzmoor77"}, "*:*:*:replicator:", false},
      {"structured", "network={\n    ssid=\"HomeNet\"\n    psk=\"heronfield42\"\n}", {"heronfield42"}, "ssid=\"HomeNet\"",
       false},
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
      // A password's shape needs no label: letters joined to digits and a symbol, or a digit between
      // two words inside one.
      {"password shape", "ok see you at 5, Saffron#2218 works now", {"Saffron#2218"}, " works now", false},
      {"password shape", "new one for the router Curlew!4471", {"Curlew!4471"}, "new one for the router ", false},
      {"password shape", "Marguerite: try Juniper2026! and tell me", {"Juniper2026!"}, " and tell me", false},
      {"password shape", "  7 guest Kittiwake#2030\n~\n~", {"Kittiwake#2030"}, "  7 guest ", false},
      {"password shape", "it's Alder4Moss since Monday", {"Alder4Moss"}, " since Monday", false},
      {"password shape", "remember Larch9Pine3 for the NAS", {"Larch9Pine3"}, " for the NAS", false},
      {"password shape", "P@ssw0rd! again, really?", {"P@ssw0rd!"}, " again, really?", false},
      {"password shape", "marram7grass is the one", {"marram7grass"}, " is the one", false},
      {"password shape", "Tern#482 for the bike lock", {"Tern#482"}, " for the bike lock", false},
      {"password shape", "the shed: Builder#4821 now", {"Builder#4821"}, " now", false},
      {"password shape", "remember the new one for\nthe NAS: Larch9Pine3 ok", {"Larch9Pine3"}, " ok", false},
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
      // Just outside the edges of the rules that know secrets by their shape and neighbourhood:
      // settings and counts after a label, commits shown as such, ordinary shapes of words with
      // digits, words about the password after "is", a clause that ended, a field of its own.
      "max_tokens: 4096",
      "PASSED: 17",
      "token 512 of the vocabulary",
      "pin 3 of the header",
      "Token budget 128000",
      "api_token: 40960",
      "error code 40413",
      "the door code is 447",
      "your code is 123456789",
      "commit 3f2a9c8e7d6b5a4f3e2d1c0b9a8f7e6d5c4b3a29",
      "git checkout 9f1c2b7e4a3d4e8bb6f02d7c9a1e5b34aa01c2d3",
      "Tern#48 in the list",
      "fixed in issue#4821 and Build#42, see PR#12907 and ticket#20118",
      "#Heron2218 trending",
      "ssh deploy@web1 and scp a.tar ada@files2:",
      "Utf8Decoder Base64Url Int32Array Ipv4Address Vec3Mesh",
      "report2024Q3final FY2024Q3 Windows11 configuration2024 7Dingo",
      "deadbeef12cafe v2beta1 x86_64 utf8mb4",
      "the wifi password is in the vault",
      "the password is expired",
      "the password must be 12 characters",
      "the password is stored in the keychain",
      "the password is shared with the team",
      "The password is case sensitive",
      "the password is encrypted twice",
      "Das Passwort ist falsch",
      "open the password reset page, then sign in as ada2024",
      "the password policy for the old print server upstairs covers vm2024",
      "Password\nUsername: ada2024",
      "use GitHub to log in",
      "the passport is in the drawer, number 12",
      "<password-policy>strict</password-policy>",
      "ssh-keygen -t ed25519 -N '' -f ~/.ssh/id_nas",
      "openssl enc -aes-256-cbc -pass file:/run/key -in a.tar",
      "12:30:lunch:team:upstairs",
      "echo 'build:4821' | cut -d: -f2",
      "Test | Pass | Fail\nparser | 12 | 0",
      "Fields we ask for: name, email, password\nAda, Ines, and Bob signed up",
      "Enter your password below\nRemember me next time",
      "Admin password\nnot set",
      "readyForPhase1Capture retryAfter3Seconds",
      "see the password reset page for user ada2024",
      "the retriever and the dispatcher pass an FTS5 expression",
      "the passphrase of a 32-byte key has exactly 64 characters",
      "my password manager is bitwarden, the browser has a plugin",
      "the password is linen with the pony",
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
