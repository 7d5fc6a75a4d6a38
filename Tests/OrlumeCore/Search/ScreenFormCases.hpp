// Secrets in forms the typed rows do not hold, as a screen gives them: labels of more languages,
// network and code words, labels typed wrong, generated passwords standing alone, the password
// options of more tools, what recognition does to a form (an underscore read as a blank, a URL
// read with blanks, a value a terminal wrapped), a label after its value; each typed whole,
// wrapped by a terminal, in vim with line numbers, or as recognition reads it. Beside them
// ordinary lines that look like secrets to a careless rule and must leave whole.
#pragma once

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace orlume::testing {

struct ScreenForm {
  const char* category;
  std::string text;                  // as the screen holds it
  std::vector<std::string> secrets;  // what must not leave
  std::string kept;                  // what must leave as it stands ("" when nothing needs to)
  // Whether its secrets go when a terminal 24 columns wide wraps it too. A tool's command line
  // wrapped before its option leaves the option's value on a line without the tool's name, which
  // no rule ties to it; a value wrapped already, wrapped again, is in three pieces; a label after
  // its value, cut in two by the wrap, is no label.
  bool heldWrapped = true;
  // Whether its secrets go when recognition reads it from a rendered screen. Recognition reads the
  // gap between a value and the label after it as one blank or as a bracket ("heronfield42[Password"):
  // the column that made it a form is gone.
  bool heldRead = true;
};

inline std::vector<ScreenForm> screenForms() {
  return {
      // Labels in the languages of Linux desktops.
      {"language", "heslo k wifi je lipakamen58", {"lipakamen58"}, "heslo k wifi je "},
      {"language", "heslo: Vrba-Kamen-58", {"Vrba-Kamen-58"}, "heslo: "},
      {"language", "wifi şifresi martikum77", {"martikum77"}, "wifi şifresi "},
      {"language", "şifre: martikum77", {"martikum77"}, "şifre: "},
      {"language", "salasana on lokkihiekka7", {"lokkihiekka7"}, "salasana on "},
      {"language", "пароль: чайкапесок77", {"чайкапесок77"}, "пароль: "},
      {"language", "пароль від wifi: kachkapisok7", {"kachkapisok7"}, "пароль від wifi: "},
      {"language", "heslo je cajkapiesok7", {"cajkapiesok7"}, "heslo je "},
      {"language", "adgangskoden er maagesand7", {"maagesand7"}, "adgangskoden er "},
      {"language", "passordet er maakesand7", {"maakesand7"}, "passordet er "},
      {"language", "a jelszó sirályhomok7", {"sirályhomok7"}, "a jelszó "},
      {"language", "parola este pescarusnisip7", {"pescarusnisip7"}, "parola este "},
      {"language", "κωδικός: glarosammos7", {"glarosammos7"}, "κωδικός: "},
      {"language", "パスワード：kamomesuna77", {"kamomesuna77"}, "パスワード："},
      {"language", "パスワードは kamomesuna77 です", {"kamomesuna77"}, "パスワードは "},
      {"language", "密码：haiousha77", {"haiousha77"}, "密码："},
      {"language", "wifi密码是 haiousha77", {"haiousha77"}, "wifi密码是 "},
      {"language", "비밀번호: galmaegi77", {"galmaegi77"}, "비밀번호: "},
      {"language", "  5 salasana on lokkihiekka7\n~\n~", {"lokkihiekka7"}, "  5 salasana on "},
      // Network words and codes.
      {"network and codes", "the guest wifi key is heronfield42", {"heronfield42"}, "the guest wifi "},
      {"network and codes", "key: heronfield42", {"heronfield42"}, "key: "},
      {"network and codes", "Security key\theronfield42", {"heronfield42"}, "Security key\t"},
      {"network and codes", "network key: Quince77Harbor", {"Quince77Harbor"}, "network key: "},
      {"network and codes", "the keypad code is 48213", {"48213"}, "the keypad code is "},
      {"network and codes", "alarm panel master 739104", {"739104"}, "alarm panel master "},
      {"network and codes", "safe combination: 36-12-48", {"36-12-48"}, "safe combination: "},
      {"network and codes", "2FA backup codes: 4821 9930 1174 5520", {"4821", "9930", "1174", "5520"},
       "2FA backup codes: "},
      {"network and codes", "setup key: JBSW Y3DP EHPK 3PXP", {"JBSW", "Y3DP", "EHPK", "3PXP"}, "setup key: "},
      {"network and codes", "recovery key: 402716-118921-553014-260175", {"402716-118921-553014-260175"},
       "recovery key: "},
      {"network and codes", "backup phrase: linen harbour swallow marble quiet otter cobalt wren tide",
       {"linen harbour swallow marble quiet otter cobalt wren tide"}, "backup phrase: "},
      // A label typed wrong: a letter dropped, swapped or doubled.
      {"typo", "pasword: heronfield42", {"heronfield42"}, "pasword: "},
      {"typo", "the passwrod is heronfield42", {"heronfield42"}, "the passwrod is "},
      {"typo", "pssword heronfield42", {"heronfield42"}, "pssword "},
      {"typo", "passsword = heronfield42", {"heronfield42"}, "passsword = "},
      // A generated password standing alone.
      {"generated", "here you go: Kw8Rt3Lz6Qv1", {"Kw8Rt3Lz6Qv1"}, "here you go: "},
      {"generated", "| printer | x7Kq2Lm9Zp |", {"x7Kq2Lm9Zp"}, "| printer | "},
      {"generated", "hq3vz8lm2tx7pw", {"hq3vz8lm2tx7pw"}, ""},
      {"generated", " 12 new: Kw8Rt3Lz6Qv1\n~", {"Kw8Rt3Lz6Qv1"}, " 12 new: "},
      // Tools' password options.
      {"tool option", "ldapsearch -x -D cn=admin -w Quince77Harbor -b dc=example", {"Quince77Harbor"}, " -b dc=example"},
      {"tool option", "xfreerdp /v:10.0.0.5 /u:ada /p:Quince77Harbor", {"Quince77Harbor"}, "/u:ada /p:", false},
      {"tool option", "echo heronfield42 | sudo -S apt update", {"heronfield42"}, " | sudo -S apt update", false},
      {"tool option", "7z a -pheronfield42 backup.7z docs", {"heronfield42"}, " backup.7z docs"},
      {"tool option", "keytool -list -keystore a.jks -storepass heronfield42", {"heronfield42"}, "keytool -list"},
      {"tool option", "lftp -u ada,heronfield42 ftp.example.org", {"heronfield42"}, " ftp.example.org"},
      {"tool option", "nmcli dev wifi connect HomeNet password heronfield42", {"heronfield42"}, "nmcli dev wifi"},
      {"tool option", "nmcli con modify HomeNet wifi-sec.psk heronfield42", {"heronfield42"}, "nmcli con modify"},
      {"tool option", "  4 ldapsearch -w Quince77Harbor -b dc=x\n~", {"Quince77Harbor"}, " -b dc=x"},
      // What recognition does to a form.
      {"recognition", "REDIS AUTH=Glimmer55Sparrow", {"Glimmer55Sparrow"}, "REDIS "},
      {"recognition", "DB PASSWORD=heronfield42", {"heronfield42"}, "DB "},
      {"recognition", "postgres: //ledger: Cinderholm68@db01.internal/orders", {"Cinderholm68"}, "@db01.internal"},
      // (Wrapped again at 24 columns, the value leaves two letters on the label's line: too little to
      // tell from a word.)
      {"recognition", "the guest password is Mistra\nl Harbour 61", {"Mistra", "Harbour 61"}, "the guest password is ",
       false},
      {"recognition", "wifi password: tortellino\n2291", {"tortellino", "2291"}, "wifi ", false},
      {"recognition", "the guest password is Cinder-M\narsh2291", {"Cinder-M", "arsh2291"}, "the guest password is ",
       false},
      {"recognition", "wifi heslo je Cinder-M\narsh2291 ok", {"Cinder-M", "arsh2291"}, "wifi heslo je "},
      {"recognition", "la password del wifi é€ gabbianoduna7", {"gabbianoduna7"}, "la password del wifi "},
      // A label after its value.
      // (Wrapped, the label is cut in two: "Secur" / "ity key".)
      {"label after", "Hagtorn Vinter 88  Security key", {"Hagtorn Vinter 88"}, "Security key", false, false},
      {"label after", "heronfield42\tPassword", {"heronfield42"}, "\tPassword", true, false},
      // Labels of the languages the desktop ships translations for, beyond the first ones.
      {"language", "parool on Toomemagi4417", {"Toomemagi4417"}, "parool on "},
      {"language", "wifi slaptazodis yra Kilimanjaro83", {"Kilimanjaro83"}, "wifi slaptazodis yra "},
      {"language", "wagwoord: Heronsgate42", {"Heronsgate42"}, "wagwoord: "},
      {"language", "nenosiri ya wifi ni Mbuyu7Pwani", {"Mbuyu7Pwani"}, "nenosiri ya wifi ni "},
      {"language", "kata laluan: 58213", {"58213"}, "kata laluan: "},
      {"language", "lozinka je galeb7pijesak", {"galeb7pijesak"}, "lozinka je "},
      {"language", "y cyfrinair yw gwylan7tywod", {"gwylan7tywod"}, "y cyfrinair yw "},
      // Short password labels typed wrong, standing as labels.
      {"typed label", "pssw: 58213", {"58213"}, "pssw: "},
      {"typed label", "paswd: Gorsefield63", {"Gorsefield63"}, "paswd: "},
      {"typed label", "the pasdw is heronfield42", {"heronfield42"}, "the pasdw is "},
      // Round seven's classes in the forms that still left.
      {"passphrase with a number", "the office wifi key is Copper Beech 77", {"Copper Beech 77"}, "the office wifi key is ", false},
      // (Wrapped before its colon, "store:" starts a line as a field's own label does.)
      {"code for what", "gate keypad for the bike store: 482913", {"482913"}, "gate keypad for the bike store: ", false},
      {"backup codes", "backup codes: 4821 9930  1174 5521", {"4821 9930", "1174 5521"}, "backup codes: ", false},
      {"tool option twice", "redis-cli -a quillmossfen -n 2 -a curlewmarsh keys x", {"quillmossfen", "curlewmarsh"}, " keys x", false},
      // A value read letter-spaced (never drawn so: recognition makes it).
      {"recognition's pieces", "the router password: FJo rd 4 8", {"rd 4 8"}, "the router ", true, false},
  };
}

// Ordinary text that rules for secrets must leave whole.
inline std::vector<std::string> screenOrdinaryLines() {
  return {
      "commit 4e8alc9fOb7d2e6a1c3b5d7f9e0a2c4b6d8e0f1a",
      "sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08  backup.tar",
      "PASS: 42",
      "Algorithm: AWS4-HMAC-SHA256",
      "Http2Server OAuth2Client Utf8Decoder Ipv4Address sha256sum",
      "the key is in the drawer",
      "key: value",
      "the safe combination is written down somewhere",
      "backup phrase: write it down and keep it offline",
      "wifi password:\nRoom 4417 is on the second floor",
  };
}

// The text as vim shows it with line numbers, the empty lines after it and its status line.
inline std::string inVim(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  int number = 0;
  while (std::getline(in, line)) {
    std::ostringstream numbered;
    numbered << std::setw(3) << ++number << " " << line << "\n";
    out += numbered.str();
  }
  return out + "~\n~\n\"notes.txt\" " + std::to_string(number) + "L, " + std::to_string(text.size()) + "B";
}

// The text as a terminal `width` characters wide wraps it.
inline std::string wrapped(const std::string& text, size_t width) {
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (text[i] == '\n') {
      out += '\n';
      column = 0;
      ++i;
      continue;
    }
    if (column == width) {
      out += '\n';
      column = 0;
    }
    out += text.substr(i, length);
    ++column;
    i += length;
  }
  return out;
}

}  // namespace orlume::testing
