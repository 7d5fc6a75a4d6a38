// Every row of the redactor's tables and every limit of its rules, each with a case just inside
// and one just outside: a row added without its case, a row that no longer works, or a limit
// moved fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"
#include "OrlumeCore/Search/Redaction/LabelledClauses.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"
#include "OrlumeCore/Search/Redaction/ToolOptions.hpp"

#include <unicode/regex.h>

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
      {"labels-ab.txt", {"password ажәамаӡа"}},
      {"labels-af.txt", {"password wagwoord", "pin pinkode"}},
      {"labels-am.txt", {"password የይለፍ ቃል"}},
      {"labels-an.txt", {"password clau"}},
      {"labels-ar.txt", {"password كلمة السر", "password كلمة السّر", "password كلمة المرور"}},
      {"labels-as.txt", {"password পাছৱৰ্ড"}},
      {"labels-ast.txt", {"password contraseña"}},
      {"labels-az.txt", {"password şifrə", "password parol"}},
      {"labels-be-latin.txt", {"password parol"}},
      {"labels-be.txt", {"password пароль"}},
      {"labels-bg.txt", {"password парола"}},
      {"labels-bn.txt", {"password পাসওয়ার্ড"}},
      {"labels-br.txt", {"password ger-tremen"}},
      {"labels-bs.txt", {"password lozinka"}},
      {"labels-ca.txt", {"password contrasenya"}},
      {"labels-ckb.txt", {"password تێپه‌ڕه‌وشه", "password تێپەڕەوشە"}},
      {"labels-crh.txt", {"password sır-söz"}},
      {"labels-cs.txt", {"password heslo", "password hesla", "pin pin kód", "code kód", "code ověřovací kód"}},
      {"labels-cy.txt", {"password cyfrinair"}},
      {"labels-da.txt", {"password adgangskode", "password adgangskoden", "password kodeord", "password kodeordet", "pin pinkode", "code kode", "password adgangsfrase"}},
      {"labels-de.txt", {"password passwort", "password kennwort", "pin zugangscode", "pin türcode", "pin pin-code", "code bestätigungscode", "code sicherheitscode", "password wlan-schlüssel", "password netzwerkschlüssel"}},
      {"labels-dz.txt", {"password ཆོག་ཡིག་"}},
      {"labels-el.txt", {"password κωδικός", "password κωδικός πρόσβασης", "password συνθηματικό", "code κωδικός επαλήθευσης"}},
      {"labels-en.txt", {"password password", "password passwd", "password passphrase", "password pass phrase", "other pass", "password pw", "password pwd", "other creds", "other credentials", "other login", "other psk", "other secret", "other token", "other api key", "other access key", "other key", "password wifi key", "password wi-fi key", "password wlan key", "password network key", "password security key", "password wpa key", "password wpa2 key", "password pre-shared key", "pin pin", "pin pin code", "pin pincode", "pin passcode", "pin door code", "pin alarm code", "pin gate code", "pin garage code", "pin entry code", "pin keypad code", "pin keypad", "pin alarm panel master", "pin master code", "pin safe combination", "pin safe code", "pin combination", "code code", "code otp", "codes backup codes", "codes 2fa backup codes", "codes recovery codes", "codes setup key", "codes recovery key", "phrase backup phrase", "phrase recovery phrase", "phrase seed phrase", "phrase mnemonic phrase"}},
      {"labels-eo.txt", {"password pasvorto"}},
      {"labels-es.txt", {"password contraseña", "password contrasena", "password clave", "code código", "code codigo", "password frase contraseña"}},
      {"labels-et.txt", {"password parool", "pin pin-kood"}},
      {"labels-eu.txt", {"password pasahitza"}},
      {"labels-fa.txt", {"password گذرواژه", "password گذر‌واژه"}},
      {"labels-fi.txt", {"password salasana", "password salasanan", "pin tunnusluku", "pin pin-koodi", "code koodi", "code vahvistuskoodi"}},
      {"labels-fr.txt", {"password mot de passe", "password mdp", "code code de vérification", "pin code pin", "pin digicode", "password clé wifi", "password clé de sécurité", "password phrase secrète"}},
      {"labels-ga.txt", {"password focal faire"}},
      {"labels-gd.txt", {"password facal-faire"}},
      {"labels-gl.txt", {"password contrasinal"}},
      {"labels-gu.txt", {"password પાસવર્ડ"}},
      {"labels-he.txt", {"password ססמה", "password סיסמה", "password סיסמא"}},
      {"labels-hi.txt", {"password कूटशब्द", "password पासवर्ड"}},
      {"labels-hr.txt", {"password lozinka"}},
      {"labels-hu.txt", {"password jelszó", "password jelszava", "password jelszo", "pin pin-kód", "code kód", "code ellenőrző kód"}},
      {"labels-hy.txt", {"password գաղտնաբառ"}},
      {"labels-ia.txt", {"password contrasigno"}},
      {"labels-id.txt", {"password sandi", "password kata sandi"}},
      {"labels-ie.txt", {"password contrasigne"}},
      {"labels-is.txt", {"password lykilorð", "password lykilord"}},
      {"labels-it.txt", {"code codice"}},
      {"labels-ja.txt", {"password パスワード", "pin 暗証番号", "code 認証コード", "code 確認コード", "password パスフレーズ"}},
      {"labels-ka.txt", {"password პაროლი"}},
      {"labels-kg.txt", {"password lusuemi"}},
      {"labels-kk.txt", {"password пароль"}},
      {"labels-km.txt", {"password ពាក្យសម្ងាត់"}},
      {"labels-kn.txt", {"password ಗುಪ್ತಪದ"}},
      {"labels-ko.txt", {"password 비밀번호", "password 암호", "code 인증번호"}},
      {"labels-ku.txt", {"password şîfre"}},
      {"labels-ky.txt", {"password сырсөз"}},
      {"labels-lg.txt", {"password kyama"}},
      {"labels-lt.txt", {"password slaptažodis", "password slaptazodis", "pin pin kodas"}},
      {"labels-lv.txt", {"password parole"}},
      {"labels-mai.txt", {"password कूटशब्द", "password गुड़किल्ली"}},
      {"labels-mk.txt", {"password лозинка"}},
      {"labels-ml.txt", {"password അടയാളവാക്കു്", "password രഹസ്യവാക്ക്"}},
      {"labels-mn.txt", {"password нэвтрэх үг"}},
      {"labels-mr.txt", {"password पासवर्ड"}},
      {"labels-ms.txt", {"password kata laluan", "password katalaluan"}},
      {"labels-my.txt", {"password စကားဝှက်"}},
      {"labels-nds.txt", {"password passwoord"}},
      {"labels-ne.txt", {"password गोप्यशब्द", "password पासवर्ड"}},
      {"labels-nl.txt", {"password wachtwoord", "code verificatiecode"}},
      {"labels-no.txt", {"password passord", "password passordet", "pin pinkode", "code kode", "code koden", "password passordfrase"}},
      {"labels-oc.txt", {"password senhal"}},
      {"labels-or.txt", {"password ପ୍ରବେଶ ସଂକେତ", "password ପ୍ରବେଶ ସଂଙ୍କେତ", "password ପ୍ରବେଶ ସଙ୍କେତ"}},
      {"labels-pa.txt", {"password ਪਾਸਵਰਡ"}},
      {"labels-pl.txt", {"password hasło", "password haslo", "code kod"}},
      {"labels-ps.txt", {"password تېرنويې"}},
      {"labels-pt.txt", {"password senha", "password palavra-passe"}},
      {"labels-ro.txt", {"password parola", "password parolă", "password parolei", "pin cod pin", "code cod", "code cod de verificare"}},
      {"labels-ru.txt", {"password пароль", "password пароля", "pin пин-код", "pin пин", "code код", "code код подтверждения", "password фраза-пароль"}},
      {"labels-rw.txt", {"password ijambo ry'ibanga"}},
      {"labels-si.txt", {"password රහස්පදය"}},
      {"labels-sk.txt", {"password heslo", "password hesla", "code kód", "code overovací kód"}},
      {"labels-sl.txt", {"password geslo"}},
      {"labels-sq.txt", {"password fjalëkalimi", "password fjalekalimi"}},
      {"labels-sr-latin.txt", {"password lozinka"}},
      {"labels-sr.txt", {"password лозинка"}},
      {"labels-sv.txt", {"password lösenord", "password lösenordet", "password losenord", "code koden", "password lösenfras"}},
      {"labels-sw.txt", {"password nenosiri", "password neno la siri"}},
      {"labels-ta.txt", {"password கடவுச்சொல்"}},
      {"labels-te.txt", {"password సంకేతపదం", "password సంకేతపదము"}},
      {"labels-tg.txt", {"password парол"}},
      {"labels-th.txt", {"password รหัสผ่าน"}},
      {"labels-tr.txt", {"password şifre", "password şifresi", "password sifre", "password sifresi", "password parola", "password parolası", "password parolasi", "code kod", "code doğrulama kodu", "password anahtar parolası"}},
      {"labels-tt.txt", {"password серсүз"}},
      {"labels-ug.txt", {"password ئىم"}},
      {"labels-uk.txt", {"password пароль", "password пароля", "pin пін-код", "pin пін", "code код", "code код підтвердження", "pin пінкод"}},
      {"labels-ur.txt", {"password پاس ورڈ"}},
      {"labels-uz-cyrillic.txt", {"password махфий сўз"}},
      {"labels-uz.txt", {"password maxfiy soʻz"}},
      {"labels-vi.txt", {"password mật khẩu"}},
      {"labels-zh.txt", {"password 密码", "password 密碼", "password 口令", "code 验证码", "code 驗證碼", "password 密語"}},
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
      {"labels-ab.txt", "ажәамаӡа: 58213"},
      {"labels-af.txt", "die wagwoord is Heronsgate42"},
      {"labels-am.txt", "የይለፍ ቃል: 58213"},
      {"labels-an.txt", "clau: 58213"},
      {"labels-ar.txt", "كلمة السر: 58213"},
      {"labels-as.txt", "পাছৱৰ্ড: 58213"},
      {"labels-ast.txt", "contraseña: 58213"},
      {"labels-az.txt", "şifrə: 58213"},
      {"labels-be-latin.txt", "parol: 58213"},
      {"labels-be.txt", "пароль: 58213"},
      {"labels-bg.txt", "парола е 58213"},
      {"labels-bn.txt", "পাসওয়ার্ড: 58213"},
      {"labels-br.txt", "ger-tremen: 58213"},
      {"labels-bs.txt", "lozinka: 58213"},
      {"labels-ca.txt", "la contrasenya és gavina7sorra"},
      {"labels-ckb.txt", "تێپەڕەوشە: 58213"},
      {"labels-crh.txt", "sır-söz: 58213"},
      {"labels-cy.txt", "y cyfrinair yw gwylan7tywod"},
      {"labels-dz.txt", "ཆོག་ཡིག་: 58213"},
      {"labels-eo.txt", "pasvorto: 58213"},
      {"labels-et.txt", "parool on Toomemagi4417"},
      {"labels-eu.txt", "pasahitza kaio7harea da"},
      {"labels-fa.txt", "گذرواژه: 58213"},
      {"labels-ga.txt", "focal faire: 58213"},
      {"labels-gd.txt", "facal-faire: 58213"},
      {"labels-gl.txt", "o contrasinal é gaivota7area"},
      {"labels-gu.txt", "પાસવર્ડ: 58213"},
      {"labels-he.txt", "ססמה: 58213"},
      {"labels-hi.txt", "कूटशब्द: 58213"},
      {"labels-hr.txt", "lozinka je galeb7pijesak"},
      {"labels-hy.txt", "գաղտնաբառ: 58213"},
      {"labels-ia.txt", "contrasigno: 58213"},
      {"labels-id.txt", "kata sandi wifi adalah Camar7Pasir"},
      {"labels-ie.txt", "contrasigne: 58213"},
      {"labels-is.txt", "lykilorð er 58213"},
      {"labels-ka.txt", "პაროლი: 58213"},
      {"labels-kg.txt", "lusuemi: 58213"},
      {"labels-kk.txt", "пароль: 58213"},
      {"labels-km.txt", "ពាក្យសម្ងាត់: 58213"},
      {"labels-kn.txt", "ಗುಪ್ತಪದ: 58213"},
      {"labels-ku.txt", "şîfre: 58213"},
      {"labels-ky.txt", "сырсөз: 58213"},
      {"labels-lg.txt", "kyama: 58213"},
      {"labels-lt.txt", "wifi slaptazodis yra Kilimanjaro83"},
      {"labels-lv.txt", "wifi parole ir kaija7smiltis"},
      {"labels-mai.txt", "कूटशब्द: 58213"},
      {"labels-mk.txt", "лозинка: 58213"},
      {"labels-ml.txt", "അടയാളവാക്കു്: 58213"},
      {"labels-mn.txt", "нэвтрэх үг: 58213"},
      {"labels-mr.txt", "पासवर्ड: 58213"},
      {"labels-ms.txt", "kata laluan wifi ialah Merbok55"},
      {"labels-my.txt", "စကားဝှက်: 58213"},
      {"labels-nds.txt", "passwoord: 58213"},
      {"labels-ne.txt", "गोप्यशब्द: 58213"},
      {"labels-oc.txt", "senhal: 58213"},
      {"labels-or.txt", "ପ୍ରବେଶ ସଂକେତ: 58213"},
      {"labels-pa.txt", "ਪਾਸਵਰਡ: 58213"},
      {"labels-ps.txt", "تېرنويې: 58213"},
      {"labels-rw.txt", "ijambo ry'ibanga: 58213"},
      {"labels-si.txt", "රහස්පදය: 58213"},
      {"labels-sl.txt", "geslo je galeb7pesek"},
      {"labels-sq.txt", "fjalëkalimi është pulebardha7rere"},
      {"labels-sr-latin.txt", "lozinka: 58213"},
      {"labels-sr.txt", "лозинка: 58213"},
      {"labels-sw.txt", "nenosiri ya wifi ni Mbuyu7Pwani"},
      {"labels-ta.txt", "கடவுச்சொல்: 58213"},
      {"labels-te.txt", "సంకేతపదం: 58213"},
      {"labels-tg.txt", "парол: 58213"},
      {"labels-th.txt", "รหัสผ่าน: 58213"},
      {"labels-tt.txt", "серсүз: 58213"},
      {"labels-ug.txt", "ئىم: 58213"},
      {"labels-ur.txt", "پاس ورڈ: 58213"},
      {"labels-uz-cyrillic.txt", "махфий сўз: 58213"},
      {"labels-uz.txt", "maxfiy soʻz: 58213"},
      {"labels-vi.txt", "mật khẩu wifi là haiaucat77"},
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
      {"a letter dropped from a short label", "pwrd: 58213", "58213", true},
      {"no label at all before the colon", "prwx: 58213", "58213", false},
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
      // a generated password: six runs of letters and digits in turn, with no stem of a word
      {"five runs of a generator", "remember hq3vz8lmt for the NAS", "hq3vz8lmt", false},
      {"six runs of a generator", "remember hq3vz8lm2 for the NAS", "hq3vz8lm2", true},
      // a value in the column before its label, as accessibility reads a form: a digit or a symbol
      {"value before its label with a symbol and no digit", "Hagtorn#Vinter  Password", "Hagtorn#Vinter", true},
      {"value before its label with a digit and no symbol", "Hagtorn Vinter 88  Security key", "Hagtorn Vinter 88", true},
      {"value before its label of words only", "Hagtorn Vinter  Password", "Hagtorn Vinter", false},
  };
  for (const Case& c : cases) {
    const std::string left = redacted(c.text);
    EXPECT_EQ(left.find(c.secret) == std::string::npos, c.taken) << c.limit << ": " << c.text << " -> " << left;
  }
}

// The alternatives of a row's field ("a|b" inside a group, or at its top): where each stands, and
// what is cut when it is dropped (the alternative and one "|" beside it). Character classes and
// escapes hold no alternatives.
std::vector<std::pair<size_t, size_t>> alternativesOf(const std::string& field) {
  std::vector<std::pair<size_t, size_t>> cuts;
  struct Group {
    size_t start;
    std::vector<size_t> bars;
  };
  std::vector<Group> open{{0, {}}};
  const auto close = [&](const Group& group, size_t end) {
    if (group.bars.empty()) return;
    size_t from = group.start;
    for (const size_t bar : group.bars) {
      cuts.emplace_back(from, bar + 1);  // "a|"
      from = bar + 1;
    }
    cuts.emplace_back(group.bars.back(), end);  // "|z"
  };
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      for (++i; i < field.size() && field[i] != ']'; ++i) {
        if (field[i] == '\\') ++i;
      }
    } else if (c == '(') {
      size_t start = i + 1;
      if (start < field.size() && field[start] == '?') {
        while (start < field.size() && field[start] != ':' && field[start] != '=' && field[start] != '!') ++start;
        ++start;
      }
      open.push_back({start, {}});
    } else if (c == ')' && open.size() > 1) {
      close(open.back(), i);
      open.pop_back();
    } else if (c == '|') {
      open.back().bars.push_back(i);
    }
  }
  close(open.front(), field.size());
  return cuts;
}

// Where a row's pattern finds its value in a line: the value's stretch, or nothing.
std::optional<std::pair<int32_t, int32_t>> valueFound(const redaction::ToolOption& row, const std::string& line) {
  const std::string source = redaction::sourceOf(row);
  const redaction::CredentialPattern pattern{source};
  const std::string spelled = redaction::expanded(pattern);
  UErrorCode status = U_ZERO_ERROR;
  UParseError error{};
  std::unique_ptr<icu::RegexPattern> regex(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(spelled), 0, error, status));
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
  std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(text, status));
  if (U_FAILURE(status) || !matcher->find(0, status)) return std::nullopt;
  return std::make_pair(matcher->start(1, status), matcher->end(1, status));
}

// Every alternative inside every row of the tools' table (each tool's name, each of its options)
// has a command line of its own: dropping any one alternative from the table loses the password
// of at least one line below, which the row finds whole. Each line's password goes and the rest
// of the line stays.
TEST(OutboundRuleTablesTest, EveryAlternativeOfEveryToolRowHasItsCase) {
  struct ToolCase {
    std::string line;
    std::string password;
    std::string kept;
  };
  const std::vector<ToolCase> cases = {
      {"mysql -u root -pHadrian4Pike orders", "Hadrian4Pike", " orders"},
      {"mysqldump -u root -pHadrian4Pike orders", "Hadrian4Pike", " orders"},
      {"mariadb-dump -u root -pHadrian4Pike orders", "Hadrian4Pike", " orders"},
      {"sshpass -p quillmossfen ssh deploy@web1", "quillmossfen", " ssh deploy@web1"},
      {"redis-cli -h cache -a quillmossfen ping", "quillmossfen", " ping"},
      {"docker login -u ci -p quillmossfen reg.example.org", "quillmossfen", " reg.example.org"},
      {"podman login -u ci -p quillmossfen reg.example.org", "quillmossfen", " reg.example.org"},
      {"nerdctl login -u ci -p quillmossfen reg.example.org", "quillmossfen", " reg.example.org"},
      {"buildah login -u ci -p quillmossfen reg.example.org", "quillmossfen", " reg.example.org"},
      {"skopeo login -u ci -p quillmossfen reg.example.org", "quillmossfen", " reg.example.org"},
      {"helm registry login -u ci -p quillmossfen reg.example.org", "quillmossfen", " reg.example.org"},
      {"curl -u deploy:quillmossfen https://a.example", "quillmossfen", " https://a.example"},
      {"wget --user deploy:quillmossfen https://a.example", "quillmossfen", " https://a.example"},
      {"http -a x a.example/api -u deploy:quillmossfen", "quillmossfen", "-u deploy:"},
      {"https -u deploy:quillmossfen a.example", "quillmossfen", " a.example"},
      {"smbclient //nas/share -U ada%quillmossfen", "quillmossfen", "-U ada%"},
      {"rpcclient --user ada%quillmossfen nas", "quillmossfen", " nas"},
      {"smbget --username=ada%quillmossfen smb://nas/a", "quillmossfen", " smb://nas/a"},
      {"smbcacls -U ada%quillmossfen //nas/share a", "quillmossfen", " //nas/share a"},
      {"zip -P quillmossfen a.zip docs", "quillmossfen", " a.zip docs"},
      {"unzip -P quillmossfen a.zip", "quillmossfen", " a.zip"},
      {"zipcloak -P quillmossfen a.zip", "quillmossfen", " a.zip"},
      {"ssh-keygen -p -N quillmossfen -f key", "quillmossfen", " -f key"},
      {"openssl enc -aes-256-cbc -k quillmossfen -in a.tar", "quillmossfen", " -in a.tar"},
      {"openssl rsa -passin pass:quillmoss42 -in k.pem", "quillmoss42", " -in k.pem"},
      {"openssl pkcs12 -export -passout pass:quillmoss42 -out c.p12", "quillmoss42", " -out c.p12"},
      {"openssl enc -d -pass pass:quillmoss42 -in a.enc", "quillmoss42", " -in a.enc"},
      {"mongosh -u admin -p quillmossfen mongodb://db", "quillmossfen", " mongodb://db"},
      {"mongo -u admin -p quillmossfen shop", "quillmossfen", " shop"},
      {"mongodump -u admin -p quillmossfen --db shop", "quillmossfen", " --db shop"},
      {"mongorestore -u admin -p quillmossfen dump/", "quillmossfen", " dump/"},
      {"mongoexport -u admin -p quillmossfen -c users", "quillmossfen", " -c users"},
      {"mongoimport -u admin -p quillmossfen -c users", "quillmossfen", " -c users"},
      {"htpasswd -bB .htpasswd ada quillmossfen", "quillmossfen", "htpasswd -bB .htpasswd ada "},
      {"wpa_passphrase HomeNet quillmossfen", "quillmossfen", "wpa_passphrase HomeNet "},
      {"echo 'ada:quillmossfen' | chpasswd", "quillmossfen", "' | chpasswd"},
      {"printf 'ada:quillmossfen' | sudo chpasswd", "quillmossfen", "' | sudo chpasswd"},
      {"echo quillmossfen | sudo -S apt update", "quillmossfen", " | sudo -S apt update"},
      {"printf quillmossfen | sudo -S -k apt update", "quillmossfen", " | sudo -S -k apt update"},
      {"ldapmodify -D cn=admin -w quillmossfen -f a.ldif", "quillmossfen", " -f a.ldif"},
      {"xfreerdp3 /u:ada /p:quillmossfen /v:pc1", "quillmossfen", " /v:pc1"},
      {"rdesktop -u ada -p quillmossfen pc1", "quillmossfen", " pc1"},
      {"7z a -pquillmossfen a.7z docs", "quillmossfen", " a.7z docs"},
      {"7za x -pquillmossfen a.7z", "quillmossfen", " a.7z"},
      {"7zr x -pquillmossfen a.7z", "quillmossfen", " a.7z"},
      {"7zz x -pquillmossfen a.7z", "quillmossfen", " a.7z"},
      {"rar a -pquillmossfen a.rar docs", "quillmossfen", " a.rar docs"},
      {"unrar x -pquillmossfen a.rar", "quillmossfen", " a.rar"},
      {"keytool -list -storepass quillmossfen -keystore a.jks", "quillmossfen", " -keystore a.jks"},
      {"keytool -genkey -keypass quillmossfen -alias a", "quillmossfen", " -alias a"},
      {"keytool -importkeystore -srcstorepass quillmossfen -srckeystore a.jks", "quillmossfen", " -srckeystore a.jks"},
      {"keytool -importkeystore -deststorepass quillmossfen -destkeystore b.jks", "quillmossfen", " -destkeystore b.jks"},
      {"keytool -storepasswd -newstorepass quillmossfen -keystore a.jks", "quillmossfen", " -keystore a.jks"},
      {"keytool -keypasswd -alias a -newkeypass quillmossfen -keystore a.jks", "quillmossfen", " -keystore a.jks"},
      {"lftp -u ada,quillmossfen sftp://files", "quillmossfen", " sftp://files"},
      {"Iftp -u ada,quillmossfen sftp://files", "quillmossfen", " sftp://files"},
      {"nmcli dev wifi connect HomeNet password quillmossfen", "quillmossfen", "connect HomeNet"},
      {"nmcli con modify Home wifi-sec.psk quillmossfen", "quillmossfen", "con modify Home"},
      {"nmcli con modify Home 802-11-wireless-security.psk quillmossfen", "quillmossfen", "con modify Home"},
      {"nmcli con modify Home wifi-sec.wep-key0 quillmossfen", "quillmossfen", "con modify Home"},
      {"nmcli con modify Home 802-1x.password quillmossfen", "quillmossfen", "con modify Home"},
      {"sqlcmd -S db -U sa -P quillmossfen -Q x", "quillmossfen", " -Q x"},
      {"bcp orders out o.dat -S db -U sa -P quillmossfen -c", "quillmossfen", " -c"},
      {"ipmitool -H bmc -U admin -P quillmossfen power status", "quillmossfen", " power status"},
      {"snmpget -v3 -u ops -A quillmossfen host", "quillmossfen", " host"},
      {"snmpwalk -v3 -u ops -l authPriv -X quillmossfen host", "quillmossfen", " host"},
      {"influx -username ops -password quillmossfen", "quillmossfen", "-username ops"},
      {"rabbitmqctl add_user ops quillmossfen", "quillmossfen", "add_user ops "},
      {"rabbitmqctl change_password ops quillmossfen", "quillmossfen", "change_password ops "},
      {"sqlplus scott/quillmossfen@orcl", "quillmossfen", "@orcl"},
      {"az login -u ada@example.org -p quillmossfen", "quillmossfen", "az login -u ada@example.org -p "},
  };
  for (const ToolCase& c : cases) {
    const std::string left = redacted(c.line);
    EXPECT_EQ(left.find(c.password), std::string::npos) << c.line << " -> " << left;
    EXPECT_NE(left.find(c.kept), std::string::npos) << c.line << " -> " << left;
  }
  // Whether a row finds a line's password whole.
  const auto findsWhole = [](const redaction::ToolOption& row, const ToolCase& c) {
    const std::optional<std::pair<int32_t, int32_t>> found = valueFound(row, c.line);
    if (!found) return false;
    std::string value;
    icu::UnicodeString::fromUTF8(c.line).tempSubStringBetween(found->first, found->second).toUTF8String(value);
    return value == c.password;
  };
  for (const redaction::ToolOption& row : redaction::toolOptions()) {
    bool any = false;
    for (const ToolCase& c : cases) any = any || findsWhole(row, c);
    EXPECT_TRUE(any) << "the row of line " << row.line << " (" << row.tools << ") has no case";
    for (std::string redaction::ToolOption::*field :
         {&redaction::ToolOption::tools, &redaction::ToolOption::before, &redaction::ToolOption::value,
          &redaction::ToolOption::after}) {
      for (const auto& [from, to] : alternativesOf(row.*field)) {
        redaction::ToolOption dropped = row;
        (dropped.*field).erase(from, to - from);
        bool lost = false;
        for (const ToolCase& c : cases) lost = lost || (findsWhole(row, c) && !findsWhole(dropped, c));
        EXPECT_TRUE(lost) << "line " << row.line << ": no case needs \"" << (row.*field).substr(from, to - from)
                          << "\" of " << row.*field;
      }
    }
  }
}

// A command line that gives a tool's password option twice gives its password twice; both go
// ("redis-cli -a X … -a X"), as do three, and the rest of the line stays.
TEST(OutboundRuleTablesTest, AnOptionGivenAgainOnItsLineIsTakenAgain) {
  struct Case {
    std::string line;
    std::vector<std::string> passwords;
    std::string kept;
  };
  const Case cases[] = {
      {"redis-cli -h cache -a quillmossfen --no-auth-warning -a quillmossfen ping", {"quillmossfen"}, " ping"},
      {"redis-cli -a Tern5Harbor -n 2 -a Curlew8Marsh keys x", {"Tern5Harbor", "Curlew8Marsh"}, " keys x"},
      {"sqlcmd -S db -P Tern5Harbor -U sa -P Curlew8Marsh -P Wren4Gorse -Q x", {"Tern5Harbor", "Curlew8Marsh", "Wren4Gorse"},
       " -Q x"},
      {"keytool -importkeystore -srcstorepass Tern5Harbor -deststorepass Curlew8Marsh -destkeystore b.jks",
       {"Tern5Harbor", "Curlew8Marsh"}, " -destkeystore b.jks"},
      {"sshpass -p Tern5Harbor ssh web1 && sshpass -p Curlew8Marsh ssh web2", {"Tern5Harbor", "Curlew8Marsh"}, " ssh web2"},
      // Rows whose value runs to the argument's end, after "user," or "user:" or "user%".
      {"lftp -u ada,Tern5Harbor -e 'set ssl:verify no' -u ada,Curlew8Marsh sftp://files", {"Tern5Harbor", "Curlew8Marsh"},
       " sftp://files"},
      {"curl -u ada:Tern5Harbor https://a.example -u bob:Curlew8Marsh -o x", {"Tern5Harbor", "Curlew8Marsh"}, " -o x"},
      {"smbclient //nas/share -U ada%Tern5Harbor -U bob%Curlew8Marsh -c ls", {"Tern5Harbor", "Curlew8Marsh"}, " -c ls"},
  };
  for (const Case& c : cases) {
    const std::string left = redacted(c.line);
    for (const std::string& password : c.passwords) {
      EXPECT_EQ(left.find(password), std::string::npos) << c.line << " -> " << left;
    }
    EXPECT_NE(left.find(c.kept), std::string::npos) << c.line << " -> " << left;
  }
  // Every row whose option may stand anywhere on its line has the pattern of it given again.
  for (const redaction::ToolOption& row : redaction::toolOptions()) {
    EXPECT_EQ(redaction::againOf(row).empty(), !row.before.starts_with("{command}")) << "line " << row.line;
  }
  // The option's name after a pipe belongs to another command: what follows it stays.
  const std::string other = "redis-cli -a quillmossfen keys x | grep -a Tern5Harbor";
  EXPECT_NE(redacted(other).find("grep -a "), std::string::npos) << redacted(other);
}

// Every short password label typed wrong (a letter dropped, doubled, two swapped, one replaced by
// a key beside it) is a label where it stands as one: before ":", before "is", before a value.
// Each slip of each label in the table has its case, made from the label itself.
TEST(OutboundRuleTablesTest, EveryTypedLabelIsKnownWithEachSlip) {
  const redaction::LabelTables& tables = redaction::labelTables();
  ASSERT_FALSE(tables.typedWrong.empty());
  // A key beside each letter of the labels (on the row below, or beside it on its row).
  const std::map<char, char> beside = {{'p', 'o'}, {'a', 's'}, {'s', 'd'}, {'w', 'e'}, {'o', 'i'}, {'r', 't'}, {'d', 'f'}};
  int typed = 0;
  for (const std::u16string& label16 : tables.typedWrong) {
    const std::string label = utf8(label16);
    std::vector<std::pair<std::string, std::string>> slips;  // the slip, the word
    for (size_t i = 0; i < label.size(); ++i) {
      slips.emplace_back("dropped", label.substr(0, i) + label.substr(i + 1));
      slips.emplace_back("doubled", label.substr(0, i + 1) + label.substr(i));
      if (i + 1 < label.size() && label[i] != label[i + 1]) {
        std::string swapped = label;
        std::swap(swapped[i], swapped[i + 1]);
        slips.emplace_back("swapped", swapped);
      }
      std::string replaced = label;
      replaced[i] = beside.at(label[i]);
      slips.emplace_back("replaced", replaced);
    }
    for (const auto& [slip, word] : slips) {
      // A slip that lands on a word, or on a word too short to tell, is that word.
      if (word.size() < 3 || redaction::isKnownEnglishWord(word) || word == "pw" || word == "pass" || word == "pwd" ||
          word == "passwd") {
        continue;
      }
      ++typed;
      for (const std::string& text : {word + ": 58213 ok", "the " + word + " is 58213", word + " Tern5Harbor8Quay"}) {
        const std::string left = redacted(text);
        EXPECT_EQ(left.find(text.find("58213") != std::string::npos ? "58213" : "Tern5Harbor8Quay"), std::string::npos)
            << label << ", " << slip << ": " << text << " -> " << left;
      }
      // Where it stands as no label (a word of the sentence after it), it says nothing of a value.
      const std::string prose = "the " + word + " of the week 58213";
      EXPECT_NE(redacted(prose).find("58213"), std::string::npos) << label << ", " << slip << ": " << prose;
    }
  }
  EXPECT_GT(typed, 40);
}

// The edges of a label typed wrong: one slip and not two, a key beside the letter and not one
// away, three letters and not two, a word of the dictionary stays that word.
TEST(OutboundRuleTablesTest, ATypedLabelHasItsLimitsOnEachSide) {
  struct Case {
    const char* limit;
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"a key beside replaced in paswd", "psswd: 58213", true},
      {"two letters dropped from pass", "ps: 58213", false},
      {"a letter dropped from passw", "pssw: 58213", true},
      {"a key beside replaced in pwd", "pqd: 58213", true},
      {"a key far away replaced in pwd", "pid: 58213", false},
      {"two slips of paswd", "psawdd: 58213", false},
      {"a slip that is a word", "pads: 58213", false},
      {"a slip that is a word, before is", "the past is 58213", false},
      {"glued to its value", "pssw:Tern5Harbor8Quay", true},
      {"capitals", "PSSW: 58213", true},
      {"a key on the row above", "pqss: 58213", true},
      {"a key on the row below", "pzss: 58213", true},
      {"a key below but not beside", "pxss: 58213", false},
      {"a key two rows away", "p1ss: 58213", false},
      {"three letters", "pqd: 58213", true},
      {"two letters", "pd: 58213", false},
      {"its value in the column beside", "pssw    58213", true},
      {"its value on the next line", "pssw\n58213", false},
      {"with a value of letters after is", "the pasdw is heronfield42", true},
  };
  for (const Case& c : cases) {
    const std::string left = redacted(c.text);
    const std::string secret = c.text.find("58213") != std::string::npos ? "58213"
                               : c.text.find("heronfield42") != std::string::npos ? "heronfield42"
                                                                                  : "Tern5Harbor8Quay";
    EXPECT_EQ(left.find(secret) == std::string::npos, c.taken) << c.limit << ": " << c.text << " -> " << left;
  }
}

// A password label of six letters or more is known at the end of a compound ("wifipassord",
// "routerkennwort"), in every language; a shorter one is not (a word that merely ends in "pin").
TEST(OutboundRuleTablesTest, EveryLongPasswordLabelEndsACompound) {
  int compounds = 0;
  for (const redaction::Label& label : redaction::labels()) {
    const std::string words = utf8(label.words);
    if (label.kind != LabelKind::password || words.find(' ') != std::string::npos ||
        words.find('-') != std::string::npos || label.words.size() < 6) {
      continue;
    }
    ++compounds;
    const std::string text = "wifi" + words + ": 58213";
    EXPECT_EQ(redacted(text).find("58213"), std::string::npos) << text << " -> " << redacted(text);
  }
  EXPECT_GT(compounds, 60);
  for (const std::string text : {"wifipassord: 58213", "wifiparola: 58213", "routerkennwort: 58213"}) {
    EXPECT_EQ(redacted(text).find("58213"), std::string::npos) << text << " -> " << redacted(text);
  }
  EXPECT_NE(redacted("backspin: 58213").find("58213"), std::string::npos);
}

// Round seven's classes where they still left: a passphrase with a number after its words, a
// code whose label says what it is for, backup codes in groups a wider gap apart, a value read as
// recognition's pieces; each with the ordinary line beside it that stays.
TEST(OutboundRuleTablesTest, ClassesInTheFormsThatStillLeft) {
  struct Case {
    const char* form;
    std::string text;
    std::string secret;
    bool taken;
  };
  const Case cases[] = {
      {"passphrase with a number", "the office wifi key is Copper Beech 77", "Beech 77", true},
      {"passphrase of one word and a number", "the wifi password is linen 7", "linen 7", true},
      {"passphrase of capitals with a year", "the guest wifi password is Linen Harbour Swallow 2024", "Swallow 2024", true},
      {"passphrase then a count and more words", "the wifi password is wrong 3 times today", "3 times", false},
      {"passphrase with a number inside the clause", "the wifi password is linen 7 times a day", "times a day", false},
      {"code with what it is for", "gate keypad for the bike store: 482913", "482913", true},
      {"code with where it is for", "keypad for the back gate: 90321", "90321", true},
      {"backup codes apart by two blanks", "backup codes: 4821 9930  1174 5521  7730 2218", "7730 2218", true},
      {"backup codes in a column beside", "recovery codes  48213921  11745521", "11745521", true},
      {"a column of words after the codes", "backup codes: 4821 9930  Print  Download", "Download", false},
      {"pieces after a colon", "the router password: FJo rd 4 8", "rd 4 8", true},
      {"pieces after is", "the router password is Lu p Ine 4 8", "p Ine 4 8", true},
      {"a pin read as pieces", "the door code is 4 8 2 1", "8 2 1", true},
      {"pieces that are words", "the password is in a box", "in a box", false},
      {"pieces after a sentence word", "the password is ok on it 4 u", "ok on it", false},
      {"pieces after a label's colon", "pw: FJo rd 4 8", "rd 4 8", true},
      {"a first piece of four after a colon", "pw: FJor d 4 8", "d 4 8", false},
      {"a first piece of four after is", "the router password is FJor d 4 8", "d 4 8", false},
      {"a later piece of four", "the router password is FJo rdxy 4 8", "rdxy 4 8", false},
      {"pieces a column apart", "the router password is FJo rd  4 8", "4 8", false},
      {"pieces a tab apart", "the router password is FJo rd\t4 8", "4 8", false},
      {"a number after the clause's end", "the wifi password is linen harbour. 7 more days", "7 more", false},
      {"a number a column apart", "the wifi password is linen harbour  77 more days", "77 more", false},
      {"pieces without a digit after a label's colon", "pw: FJo rd x", "rd x", false},
  };
  for (const Case& c : cases) {
    const std::string left = redacted(c.text);
    EXPECT_EQ(left.find(c.secret) == std::string::npos, c.taken) << c.form << ": " << c.text << " -> " << left;
  }
}

// The words of each language file that say a value follows ("is") or join a label to what it is
// for ("for"), and the labels known typed wrong, as this test knows them: one dropped from its
// file fails here (the walks above take them as the files have them).
TEST(OutboundRuleTablesTest, EveryIsForAndTypedWordIsKnownToItsTest) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"labels-af.txt", {"is is", "is was"}},
      {"labels-bg.txt", {"is е"}},
      {"labels-bs.txt", {"is je"}},
      {"labels-ca.txt", {"is és"}},
      {"labels-cs.txt", {"is je", "is bylo", "for k", "for ke", "for pro", "for od"}},
      {"labels-cy.txt", {"is yw"}},
      {"labels-da.txt", {"is er", "is var", "for til", "for på"}},
      {"labels-de.txt", {"is ist", "is lautet", "is war", "for für", "for zum", "for zur", "for vom"}},
      {"labels-el.txt", {"is είναι", "is ήταν", "for για", "for του"}},
      {"labels-en.txt", {"typed pass", "typed pwd", "typed passw", "typed paswd", "typed pword", "typed password", "is is", "is was", "is are", "is =", "is :", "is ->", "is →", "for for", "for to", "for of", "for on", "for at", "for from", "for in"}},
      {"labels-es.txt", {"is es", "is era", "for de", "for del", "for para"}},
      {"labels-et.txt", {"is on", "is oli"}},
      {"labels-fi.txt", {"is on", "is oli"}},
      {"labels-fr.txt", {"is est", "is était", "for de", "for du", "for des", "for pour"}},
      {"labels-gl.txt", {"is é"}},
      {"labels-hr.txt", {"is je"}},
      {"labels-hu.txt", {"is :"}},
      {"labels-id.txt", {"is adalah", "is ialah", "for untuk"}},
      {"labels-is.txt", {"is er"}},
      {"labels-it.txt", {"is è", "is é", "is era", "for della", "for del", "for per", "for di"}},
      {"labels-ja.txt", {"is は", "is が", "is ："}},
      {"labels-ko.txt", {"is 는", "is 은", "is 이", "is 가"}},
      {"labels-lt.txt", {"is yra", "is buvo"}},
      {"labels-lv.txt", {"is ir"}},
      {"labels-ms.txt", {"is ialah", "is adalah", "for untuk"}},
      {"labels-nl.txt", {"is luidt", "is was", "for van", "for voor"}},
      {"labels-no.txt", {"is er", "is var", "for til", "for på"}},
      {"labels-pl.txt", {"is jest", "is to", "is brzmi", "for dla", "for na", "for od", "for do"}},
      {"labels-pt.txt", {"is é", "is era", "for do", "for da", "for dos", "for de", "for para"}},
      {"labels-ro.txt", {"is este", "is e", "for pentru", "for de"}},
      {"labels-ru.txt", {"is это", "is —", "for от", "for для", "for к"}},
      {"labels-sk.txt", {"is je", "is bolo", "for k", "for ku", "for pre", "for od"}},
      {"labels-sl.txt", {"is je"}},
      {"labels-sq.txt", {"is është"}},
      {"labels-sr-latin.txt", {"is je"}},
      {"labels-sv.txt", {"is är", "is var", "for för", "for till", "for på"}},
      {"labels-sw.txt", {"is ni"}},
      {"labels-tr.txt", {"is :"}},
      {"labels-uk.txt", {"is це", "is —", "for від", "for для", "for до"}},
      {"labels-vi.txt", {"is là"}},
      {"labels-zh.txt", {"is 是", "is 为", "is 為", "is ："}},
  };
  for (const std::string_view name : redaction::embeddedRedactionTableNames()) {
    if (!name.starts_with("labels-")) continue;
    const redaction::LabelTables table =
        redaction::parseLabelTables({{std::string(name), std::string(*redaction::embeddedRedactionTable(name))}});
    std::vector<std::string> words;
    for (const std::u16string& w : table.valueFollows) words.push_back("is " + utf8(w));
    for (const std::u16string& w : table.linkingWords) words.push_back("for " + utf8(w));
    for (const std::u16string& w : table.typedWrong) words.push_back("typed " + utf8(w));
    const auto known = expected.find(std::string(name));
    const std::vector<std::string> none;
    std::vector<std::string> want = known == expected.end() ? none : known->second;
    // As the tables keep them: "is" words first, then "for", then those typed wrong.
    std::stable_sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
      const auto rank = [](const std::string& w) { return w.starts_with("is ") ? 0 : w.starts_with("for ") ? 1 : 2; };
      return rank(a) < rank(b);
    });
    EXPECT_EQ(words, want) << name;
  }
}

}  // namespace
}  // namespace orlume
