// Every row of the redactor's tables and every limit of its rules, each with a case just inside
// and one just outside: a row added without its case, a row that no longer works, or a limit
// moved fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"
#include "OrlumeCore/Search/Redaction/ToolOptions.hpp"

namespace orlume {
namespace {

using redaction::LabelKind;

const std::string kRedacted(OutboundRedactor::marker);

std::string utf8(const std::u16string& text) {
  std::string out;
  icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

std::string redacted(const std::string& text) { return OutboundRedactor().redact(text).text; }

// Each kind of label, a value it takes after ":" and one it leaves after "is". The values are
// taken by no rule without a label ("heronfield42" has no shape of a password of its own).
struct KindCase {
  std::string taken;
  std::string left;
};

const std::map<LabelKind, KindCase>& kindCases() {
  static const std::map<LabelKind, KindCase> cases = {
      {LabelKind::password, {"heronfield42", "ok"}},
      {LabelKind::pin, {"48213", "482"}},
      {LabelKind::code, {"381920", "38192"}},
      {LabelKind::other, {"heronfield42", "4096"}},
      {LabelKind::codes, {"4821 9930 1174", "12"}},
      {LabelKind::phrase, {"linen harbour swallow marble", "write it down"}},
  };
  return cases;
}

// Every label of every language gives the value its kind takes, after ":" and glued to its
// particle where the language writes no blanks, and leaves the value its kind does not.
TEST(OutboundRuleTablesTest, EveryLabelOfEveryLanguageTakesItsValue) {
  for (const std::string_view name : redaction::embeddedRedactionTableNames()) {
    if (!name.starts_with("labels-")) continue;
    const redaction::LabelTables table =
        redaction::parseLabelTables({{std::string(name), std::string(*redaction::embeddedRedactionTable(name))}});
    for (const redaction::Label& label : table.labels) {
      const std::string words = utf8(label.words);
      const KindCase& c = kindCases().at(label.kind);
      const std::string inside = "noted: " + words + ": " + c.taken;
      EXPECT_EQ(redacted(inside).find(c.taken), std::string::npos) << name << ": " << inside << " -> " << redacted(inside);
      const std::string outside = "noted: " + words + " is " + c.left;
      EXPECT_NE(redacted(outside).find(c.left), std::string::npos) << name << ": " << outside << " -> " << redacted(outside);
    }
  }
}

// The labels each language file holds, as this test knows them: a label added, renamed or dropped
// without its case here fails (the walk above takes every label as the file has it).
TEST(OutboundRuleTablesTest, EveryLabelRowIsKnownToItsTest) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"labels-cs.txt", {"password heslo", "password hesla", "pin pin kód", "code kód", "code ověřovací kód"}},
      {"labels-da.txt", {"password adgangskode", "password adgangskoden", "password kodeord", "password kodeordet", "pin pinkode", "code kode"}},
      {"labels-de.txt", {"password passwort", "password kennwort", "pin zugangscode", "pin türcode", "pin pin-code", "code bestätigungscode", "code sicherheitscode", "password wlan-schlüssel", "password netzwerkschlüssel"}},
      {"labels-el.txt", {"password κωδικός", "password κωδικός πρόσβασης", "password συνθηματικό", "code κωδικός επαλήθευσης"}},
      {"labels-en.txt", {"password password", "password passwd", "password passphrase", "password pass phrase", "other pass", "password pw", "password pwd", "other creds", "other credentials", "other login", "other psk", "other secret", "other token", "other api key", "other access key", "other key", "password wifi key", "password wi-fi key", "password wlan key", "password network key", "password security key", "password wpa key", "password wpa2 key", "password pre-shared key", "pin pin", "pin pin code", "pin pincode", "pin passcode", "pin door code", "pin alarm code", "pin gate code", "pin garage code", "pin entry code", "pin keypad code", "pin keypad", "pin alarm panel master", "pin master code", "pin safe combination", "pin safe code", "pin combination", "code code", "code otp", "codes backup codes", "codes 2fa backup codes", "codes recovery codes", "codes setup key", "codes recovery key", "phrase backup phrase", "phrase recovery phrase", "phrase seed phrase", "phrase mnemonic phrase"}},
      {"labels-es.txt", {"password contraseña", "password contrasena", "password clave", "code código", "code codigo"}},
      {"labels-fi.txt", {"password salasana", "password salasanan", "pin tunnusluku", "pin pin-koodi", "code koodi", "code vahvistuskoodi"}},
      {"labels-fr.txt", {"password mot de passe", "password mdp", "code code de vérification", "pin code pin", "pin digicode", "password clé wifi", "password clé de sécurité"}},
      {"labels-hu.txt", {"password jelszó", "password jelszava", "password jelszo", "pin pin-kód", "code kód", "code ellenőrző kód"}},
      {"labels-it.txt", {"code codice"}},
      {"labels-ja.txt", {"password パスワード", "pin 暗証番号", "code 認証コード", "code 確認コード"}},
      {"labels-ko.txt", {"password 비밀번호", "password 암호", "code 인증번호"}},
      {"labels-nl.txt", {"password wachtwoord", "code verificatiecode"}},
      {"labels-no.txt", {"password passord", "password passordet", "pin pinkode", "code kode", "code koden"}},
      {"labels-pl.txt", {"password hasło", "password haslo", "code kod"}},
      {"labels-pt.txt", {"password senha", "password palavra-passe"}},
      {"labels-ro.txt", {"password parola", "password parolă", "password parolei", "pin cod pin", "code cod", "code cod de verificare"}},
      {"labels-ru.txt", {"password пароль", "password пароля", "pin пин-код", "pin пин", "code код", "code код подтверждения"}},
      {"labels-sk.txt", {"password heslo", "password hesla", "code kód", "code overovací kód"}},
      {"labels-sv.txt", {"password lösenord", "password lösenordet", "password losenord", "code koden"}},
      {"labels-tr.txt", {"password şifre", "password şifresi", "password sifre", "password sifresi", "password parola", "password parolası", "password parolasi", "code kod", "code doğrulama kodu"}},
      {"labels-uk.txt", {"password пароль", "password пароля", "pin пін-код", "pin пін", "code код", "code код підтвердження"}},
      {"labels-zh.txt", {"password 密码", "password 密碼", "password 口令", "code 验证码", "code 驗證碼"}},
  };
  const auto kindName = [](LabelKind kind) {
    switch (kind) {
      case LabelKind::password: return "password";
      case LabelKind::pin: return "pin";
      case LabelKind::code: return "code";
      case LabelKind::other: return "other";
      case LabelKind::codes: return "codes";
      case LabelKind::phrase: return "phrase";
    }
    return "";
  };
  std::set<std::string> files;
  for (const std::string_view name : redaction::embeddedRedactionTableNames()) {
    if (!name.starts_with("labels-")) continue;
    files.insert(std::string(name));
    const redaction::LabelTables table =
        redaction::parseLabelTables({{std::string(name), std::string(*redaction::embeddedRedactionTable(name))}});
    std::vector<std::string> rows;
    for (const redaction::Label& label : table.labels) rows.push_back(std::string(kindName(label.kind)) + " " + utf8(label.words));
    const auto known = expected.find(std::string(name));
    ASSERT_NE(known, expected.end()) << name << " is a language this test does not know";
    std::vector<std::string> folded;  // as the tables keep them ("ς" folds to "σ")
    for (const std::string& row : known->second) {
      std::string out;
      icu::UnicodeString::fromUTF8(row).foldCase().toUTF8String(out);
      folded.push_back(out);
    }
    EXPECT_EQ(rows, folded) << name;
  }
  EXPECT_EQ(files.size(), expected.size());
}

// Every word of a language that says a value follows does, after that language's first password
// label and a clause longer than a value is looked for without one; and every word that joins a
// label to what it is for reaches over what it names.
TEST(OutboundRuleTablesTest, EveryIsAndForWordOfEveryLanguageWorks) {
  for (const std::string_view name : redaction::embeddedRedactionTableNames()) {
    if (!name.starts_with("labels-")) continue;
    const std::string contents(*redaction::embeddedRedactionTable(name));
    const redaction::LabelTables table = redaction::parseLabelTables({{std::string(name), contents}});
    std::string label = "password";  // Italian writes the English word
    for (const redaction::Label& l : table.labels) {
      if (l.kind == LabelKind::password) {
        label = utf8(l.words);
        break;
      }
    }
    const std::string link = table.linkingWords.empty() ? "" : " " + utf8(table.linkingWords.front()) + " the old nas upstairs";
    const std::string is = table.valueFollows.empty() ? "is" : utf8(table.valueFollows.front());
    for (const std::u16string& follows : table.valueFollows) {
      const std::string text = label + link + " " + utf8(follows) + " heronfield42, thanks";
      EXPECT_EQ(redacted(text).find("heronfield42"), std::string::npos) << name << ": " << text;
    }
    for (const std::u16string& joins : table.linkingWords) {
      const std::string text = label + " " + utf8(joins) + " the old nas upstairs " + is + " heronfield42";
      EXPECT_EQ(redacted(text).find("heronfield42"), std::string::npos) << name << ": " << text;
    }
  }
}

// Every language has its own sentence, as people write it there: a language added without one
// fails.
TEST(OutboundRuleTablesTest, EveryLanguageHasASentenceOfItsOwn) {
  const std::map<std::string, std::string> sentences = {
      {"labels-cs.txt", "heslo k wifi je lipakamen58"},     {"labels-da.txt", "adgangskoden er maagesand7"},
      {"labels-de.txt", "Das WLAN-Passwort ist amselheide42"}, {"labels-el.txt", "ο κωδικός είναι glarosammos7"},
      {"labels-en.txt", "the guest wifi key is heronfield42"}, {"labels-es.txt", "la contraseña es gaviotaplaya7"},
      {"labels-fi.txt", "salasana on lokkihiekka7"},        {"labels-fr.txt", "le mot de passe du wifi est mouettesable7"},
      {"labels-hu.txt", "a wifi jelszava sirályhomok7"},   {"labels-it.txt", "il codice è 381920"},
      {"labels-ja.txt", "パスワードは kamomesuna77 です"},     {"labels-ko.txt", "비밀번호는 galmaegi77"},
      {"labels-nl.txt", "het wachtwoord is meeuwduin7"},    {"labels-no.txt", "passordet er maakesand7"},
      {"labels-pl.txt", "hasło do wifi to Mewa-Piasek-77"}, {"labels-pt.txt", "a senha do wifi é garçaareia7"},
      {"labels-ro.txt", "parola este pescarusnisip7"},      {"labels-ru.txt", "пароль от wifi: chaikapesok7"},
      {"labels-sk.txt", "heslo je cajkapiesok7"},           {"labels-sv.txt", "lösenordet är trutsand7"},
      {"labels-tr.txt", "wifi şifresi martikum77"},         {"labels-uk.txt", "пароль від wifi: kachkapisok7"},
      {"labels-zh.txt", "wifi密码是 haiousha77"},
  };
  std::set<std::string> languages;
  for (const std::string_view name : redaction::embeddedRedactionTableNames()) {
    if (name.starts_with("labels-")) languages.insert(std::string(name));
  }
  for (const std::string& language : languages) {
    const auto sentence = sentences.find(language);
    ASSERT_NE(sentence, sentences.end()) << language << " has no sentence of its own";
    const std::string left = redacted(sentence->second);
    EXPECT_NE(left.find(kRedacted), std::string::npos) << language << ": " << sentence->second << " -> " << left;
  }
  EXPECT_EQ(sentences.size(), languages.size()) << "a sentence of a language the tables do not hold";
}

// Every tool's row has a command line of its own whose password goes, the rest of the line
// staying; a row added without one fails.
TEST(OutboundRuleTablesTest, EveryToolsPasswordOptionHasItsCase) {
  struct ToolCase {
    std::string tools;  // the row's "tools" field
    std::string line;
    std::string password;
    std::string kept;
  };
  const std::vector<ToolCase> cases = {
      {"(?i:mysql[a-z]*|mariadb[a-z-]*)", "mariadb -u root -pHadrian4Pike orders", "Hadrian4Pike", " orders"},
      {"sshpass", "sshpass -p quillmossfen ssh deploy@web1", "quillmossfen", " ssh deploy@web1"},
      {"redis-cli", "redis-cli -h cache -a quillmossfen ping", "quillmossfen", " ping"},
      {"docker|podman|nerdctl|buildah|skopeo|helm(?:[ \\t]+registry)?", "helm registry login -u ci -p quillmossfen reg.example.org",
       "quillmossfen", " reg.example.org"},
      {"(?i:curl|wget|http|https)", "http -a x https://a.example -u deploy:quillmossfen", "quillmossfen", "-u deploy:"},
      {"smbclient|rpcclient|smbget|smbcacls", "rpcclient -U ada%quillmossfen nas", "quillmossfen", " nas"},
      {"zip|unzip|zipcloak", "unzip -P quillmossfen a.zip", "quillmossfen", " a.zip"},
      {"ssh-keygen", "ssh-keygen -p -N quillmossfen -f key", "quillmossfen", " -f key"},
      {"openssl", "openssl rsa -passin pass:quillmoss42 -in k.pem", "quillmoss42", " -in k.pem"},
      {"mongosh|mongo|mongodump|mongorestore|mongoexport|mongoimport", "mongodump -u admin -p quillmossfen --db shop",
       "quillmossfen", " --db shop"},
      {"htpasswd", "htpasswd -bB .htpasswd ada quillmossfen", "quillmossfen", "htpasswd -bB .htpasswd ada "},
      {"wpa_passphrase", "wpa_passphrase HomeNet quillmossfen", "quillmossfen", "wpa_passphrase HomeNet "},
      {"echo|printf", "echo 'ada:quillmossfen' | chpasswd", "quillmossfen", "' | chpasswd"},
      {"ldap[a-z]+", "ldapmodify -D cn=admin -w quillmossfen -f a.ldif", "quillmossfen", " -f a.ldif"},
      {"[a-z0-9-]*freerdp[0-9]*", "xfreerdp3 /u:ada /p:quillmossfen /v:pc1", "quillmossfen", " /v:pc1"},
      {"rdesktop", "rdesktop -u ada -p quillmossfen pc1", "quillmossfen", " pc1"},
      {"7z|7za|7zr|7zz", "7za x -pquillmossfen a.7z", "quillmossfen", " a.7z"},
      {"rar|unrar", "unrar x -pquillmossfen a.rar", "quillmossfen", " a.rar"},
      {"keytool", "keytool -importkeystore -srcstorepass quillmossfen -destkeystore b.jks", "quillmossfen",
       " -destkeystore b.jks"},
      {"[lI]ftp", "lftp -u ada,quillmossfen sftp://files", "quillmossfen", " sftp://files"},
      {"nmcli", "nmcli con modify Home 802-1x.password quillmossfen", "quillmossfen", "nmcli con modify Home"},
      {"sqlcmd|bcp", "sqlcmd -S db -U sa -P quillmossfen -Q x", "quillmossfen", " -Q x"},
      {"ipmitool", "ipmitool -H bmc -U admin -P quillmossfen power status", "quillmossfen", " power status"},
      {"snmp[a-z]+", "snmpget -v3 -u ops -A quillmossfen host", "quillmossfen", " host"},
      {"snmp[a-z]+", "snmpwalk -v3 -u ops -l authPriv -X quillmossfen host", "quillmossfen", " host"},
      {"snmp[a-z]+", "snmpget -v3 -u ops -A quillmossfen -X quillmossfen2 host", "quillmossfen2", " host"},
      {"influx", "influx -username ops -password quillmossfen", "quillmossfen", "-username ops"},
      {"rabbitmqctl", "rabbitmqctl change_password ops quillmossfen", "quillmossfen", "change_password ops "},
      {"sqlplus", "sqlplus scott/quillmossfen@orcl", "quillmossfen", "@orcl"},
      {"az", "az login -u ada@example.org -p quillmossfen", "quillmossfen", "az login -u ada@example.org -p "},
  };
  // The second echo row (sudo reading the password from the pipe) is the same field's.
  const std::vector<ToolCase> more = {{"echo|printf", "printf 'quillmossfen\\n' | sudo -S -k apt update", "quillmossfen",
                                       " | sudo -S -k apt update"}};
  std::set<std::string> covered;
  for (const std::vector<ToolCase>* table : {&cases, &more}) {
    for (const ToolCase& c : *table) {
      covered.insert(c.tools);
      const std::string left = redacted(c.line);
      EXPECT_EQ(left.find(c.password), std::string::npos) << c.line << " -> " << left;
      EXPECT_NE(left.find(c.kept), std::string::npos) << c.line << " -> " << left;
    }
  }
  for (const redaction::ToolOption& row : redaction::toolOptions()) {
    EXPECT_TRUE(covered.count(row.tools)) << "the row of line " << row.line << " (" << row.tools << ") has no case";
  }
}

// Each limit of the rules with a case just inside it and one just outside.
TEST(OutboundRuleTablesTest, EveryLimitHasACaseOnEachSide) {
  struct Case {
    const char* limit;
    std::string text;
    std::string secret;
    bool taken;
  };
  const Case cases[] = {
      // a markup tag named as a secret: the bare label, and a name that ends in one
      {"tag without a prefix", "<password>quillmossfen</password>", "quillmossfen", true},
      {"tag with a prefix", "<db_password>quillmossfen</db_password>", "quillmossfen", true},
      {"tag whose name only starts with a label", "<password-policy>quillmossfen</password-policy>", "quillmossfen", false},
      // a colon-separated login line: a port of up to five digits
      {"port of four digits", "db.internal:1543:orders:app:quillmossfen", "quillmossfen", true},
      {"port of five digits", "db.internal:15432:orders:app:quillmossfen", "quillmossfen", true},
      {"port of six digits", "db.internal:154321:orders:app:quillmossfen", "quillmossfen", false},
      // a passphrase of plain words after "is": up to six words to the clause's end
      {"passphrase of one word", "the wifi password is linen.", "linen", false},
      {"passphrase of two words", "the wifi password is linen harbour.", "linen harbour", true},
      {"passphrase of three words", "the wifi password is linen harbour swallow.", "linen harbour swallow", true},
      {"passphrase of four words", "the wifi password is linen harbour swallow marble.", "harbour swallow marble", true},
      {"passphrase of six words", "the wifi password is linen harbour swallow marble quiet otter.",
       "swallow marble quiet otter", true},
      {"passphrase of seven words", "the wifi password is linen harbour swallow marble quiet otter cobalt.",
       "swallow marble quiet otter", false},
      // a password's shape: a stem of four letters or more, digits, then two letters or more
      {"one letter after the digits", "remember Heron7o for the NAS", "Heron7o", false},
      {"two letters after the digits", "remember Heron7ox for the NAS", "Heron7ox", true},
      {"three letters after the digits", "remember Heron7oxe for the NAS", "Heron7oxe", true},
      {"a stem of three letters", "remember Her7oxen for the NAS", "Her7oxen", false},
      // a value glued to its label
      {"glued value of letters only", "Kennwort:amselheide", "amselheide", true},
      {"glued value with an inner capital", "Kennwort:AmselHeide", "AmselHeide", true},
      {"glued value with digits", "Kennwort:amselheide42", "amselheide42", true},
      {"glued value of three letters", "Kennwort:ams", "ams", false},
      // a password label of seven letters or more typed with one slip, and no more
      {"a letter dropped", "the pasword is heronfield42", "heronfield42", true},
      {"two letters swapped", "the passwrod is heronfield42", "heronfield42", true},
      {"a letter doubled", "the passsword is heronfield42", "heronfield42", true},
      {"a letter dropped from a German label", "das Paswort ist amselheide42", "amselheide42", true},
      {"two letters changed", "the passwrxd is heronfield42", "heronfield42", false},
      {"two letters dropped", "the paswrd is heronfield42", "heronfield42", false},
      {"a slip in a label of six letters", "the passwdd is heronfield42", "heronfield42", false},
      // codes wherever they stand after their label; a phrase only after its ":" or "is"
      {"codes without a colon", "backup codes 4821 9930 1174", "9930 1174", true},
      {"a phrase after its colon", "recovery phrase: linen harbour swallow", "linen harbour swallow", true},
      {"a phrase without a colon", "the recovery phrase generator makes twelve words", "generator makes twelve", false},
      {"a phrase of two words", "recovery phrase: linen harbour", "linen harbour", false},
      // a value after a label in prose: four characters or more
      {"prose value of four characters", "the pin is 4821", "4821", true},
      {"prose value of three characters", "the pin is 482", "482", false},
      // a sign-in code: six to eight digits
      {"code of five digits", "your verification code is 38192", "38192", false},
      {"code of six digits", "your verification code is 381920", "381920", true},
      {"code of eight digits", "your verification code is 38192012", "38192012", true},
      {"code of nine digits", "your verification code is 381920123", "381920123", false},
      // a count after a label that names no password: up to five digits
      {"count of five digits", "token: 40960", "40960", false},
      {"token of six digits", "token: 409601", "409601", true},
  };
  for (const Case& c : cases) {
    const std::string left = redacted(c.text);
    EXPECT_EQ(left.find(c.secret) == std::string::npos, c.taken) << c.limit << ": " << c.text << " -> " << left;
  }
}

}  // namespace
}  // namespace orlume
