// Passwords made as people make them (a word, or words joined by a hyphen or a symbol, and a few
// digits) as screens show them without a label the tables know: on a sticky note, in a grid under
// a column header of another language, at the end of a login file's line, after a config key no
// table holds, a column apart from a label typed wrong, in other languages and scripts. Beside
// them ordinary lines whose names have the shape and are known: versions, algorithms, months,
// numbered things, names in code.
#pragma once

#include <string>
#include <vector>

#include "ScreenFormCases.hpp"

namespace orlume::testing {

inline std::vector<ScreenForm> madePasswordForms() {
  return {
      {"made, sticky note", "Modem admin / admin / Kestrel!Haven52", {"Kestrel!Haven52"}, "Modem admin / admin /"},
      {"made, grid row", "Sivusto     Tunnus     Salasana\nnas.koti    ada        Ironbark-7731",
       {"Ironbark-7731"}, "nas.koti    ada"},
      {"made, login file", "backup.lan:5432:*:restic:Bramblegate77", {"Bramblegate77"}, "backup.lan:5432:*:restic:"},
      {"made, config key", "bind_credential = Thornwick2204", {"Thornwick2204"}, "bind_credential ="},
      {"made, key in yaml", "  mailer_auth: Larkspur58", {"Larkspur58"}, "mailer_auth:"},
      {"made, label a column apart", "pswd:        Saltmarsh2291!", {"Saltmarsh2291!"}, "pswd:"},
      {"made, no label", "for the shed: Toadstool-Ridge-19 ok?", {"Toadstool-Ridge-19"}, "for the shed:"},
      {"made, chat", "Marguerite: try Pinecone&Valley47 on the guest one", {"Pinecone&Valley47"},
       "Marguerite: try"},
      {"made, Welsh", "cyfrinair y rhwydwaith yw Caerleon1919", {"Caerleon1919"}, "cyfrinair y rhwydwaith yw"},
      {"made, Icelandic", "lykilorðið er Hraunfoss64", {"Hraunfoss64"}, "lykilorðið er"},
      {"made, Basque", "pasahitza: Donostiarra88", {"Donostiarra88"}, "pasahitza:"},
      {"made, Swahili", "nenosiri la mtandao ni Serengeti2025", {"Serengeti2025"}, "nenosiri la mtandao ni"},
      {"made, letters of other languages", "sisään: Järvenpää83", {"Järvenpää83"}, "sisään:"},
      {"made, two words", "the NAS one is Copper-Kettle-1987 now", {"Copper-Kettle-1987"}, "the NAS one is"},
      {"made, small letters and a symbol", "guest network marsh*wren48 (ask me)", {"marsh*wren48"}, "guest network"},
      {"made, Norwegian", "passord til ruteren: Fjellrev-Hytte-2231", {"Fjellrev-Hytte-2231"}, "passord til ruteren:"},
      {"made, a sign for a joiner", "vault: Heather^Gill88", {"Heather^Gill88"}, "vault:"},
      // Words joined by a dot or an underscore, the digits joined the same way; the digits first.
      {"made, dots in a grid", "Site        User    Password\nrouter.lan  admin   Sunday.Harbor.61",
       {"Sunday.Harbor.61"}, "router.lan  admin"},
      {"made, underscores on a note", "NAS (Kestrel_Loft_2024) upstairs", {"Kestrel_Loft_2024"}, "NAS ("},
      {"made, dots and no joiner before the digits", "hütte: Fjellrev.Hytte2231", {"Fjellrev.Hytte2231"}, "hütte:"},
      {"made, digits first", "the guest wifi changed, it's 4417Brackenhill now", {"4417Brackenhill"},
       "the guest wifi changed, it's"},
      {"made, digits first and a hyphen", "Zugang zur Hütte 2291-Tannenhof ok", {"2291-Tannenhof"}, "Zugang zur Hütte"},
      {"made, digits first and two words", "modem: 88_Copper_Kettle", {"88_Copper_Kettle"}, "modem:"},
  };
}

// Lines whose names have the shape and are ordinary: they leave whole.
inline std::vector<std::string> madeOrdinaryLines() {
  return {
      "Upgraded to Windows11 and Office365 yesterday; Python3 scripts still run",
      "Images for Aarch64 and Riscv64; ciphers Salsa20 and Chacha-20, hash Blake-256",
      "Sprint42 review moved; see Chapter-12 and Release-2291 notes",
      "Sales for September2026 look fine, Quarter3 too",
      "Order2Cash and Procure2Pay run nightly, Peer2Peer sync after",
      "echo \"sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\" >> SUMS",
      "Buffer32 Handler-16 Decoder16 in the parser",
      "pushButton3 lineEdit2 verticalLayout4",
      "NAS-2290 and RFC-2822 and ISO8601",
      "/usr/lib/python3/dist-packages/foo_bar2.py Bramble42.txt www.heronsgate42.example",
      "built on Debian12 with Firefox128 and Kernel-61, Cortex-A53 and Mali-G52",
      // Dots and underscores of files, hosts, versions and code; one word and its number so joined.
      "snake_case_22 and module.sub.v2 and mail.example.org and Invoice_2024 and Release.2291",
      "Report_Final.pdf and build.Release.2 and node-01.corp.example and lib.so.61 and Python.3.11",
      // Digits before words of units, grades and names.
      "1Password on 4K screens, 3DSecure, 64Bit builds, 2024Q1 and 100Mbit links, the 21st and 20th-Century",
      // A character a mail header encodes, glued to the words around it.
      "Subject: =?utf-8?q?XQuartz:=20Another=20Expos=C3=A9=20fix?=",
  };
}

}  // namespace orlume::testing
