// The local cost of one question before the model sees it: cleaning a full context (12 blocks
// of 1,200 characters, the most a question sends) and laying out the user prompt.
//   BM_RedactCleanContext     prose without anything to replace
//   BM_RedactSecretContext    the same with a card number, a key and a password in every block
//   BM_RedactWholeScreens     12 blocks, each a snippet of a whole screen's text (4,000
//                             characters of terminal and mail lines, a wrapped key in every
//                             one) that is redacted whole before its piece is cut
//   BM_RedactTypedScreen      one 4 KB screen of a terminal and a chat, the secrets typed in
//                             it as people type them (a password in a chat line, the password
//                             options of common tools, a login file's line, a variable set
//                             before a command) among lines about passwords that stay
//   BM_RedactProseScreen      one 4 KB screen of a chat about passwords and tokens with no
//                             secret in it: every label's value is weighed as a word
//   BM_RedactNeighbourhoodScreen  one 4 KB screen of chat, terminal and table lines whose
//                             secrets are known by their label's clause, their column or their
//                             shape alone, beside counts, commits and prose about passwords
//   BM_RedactLanguagesScreen  one 4 KB screen of chat, terminal and form lines in many languages
//                             and scripts: labels of each language, typed with a slip, codes,
//                             tools' options, generated passwords, values a terminal wrapped,
//                             beside commits, sums, test summaries and names in code
//   BM_UserPrompt             the prompt text of the 12 cleaned blocks
// Run: build/bin/RAGBenchmark
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"

namespace {

using namespace orlume;

constexpr int kBlocks = 12;
constexpr size_t kBlockCharacters = 1200;

std::vector<ContextBlock> context(bool withSecrets) {
  const std::string prose = "we went through the quarterly budget and agreed to move the launch by a week; ";
  std::vector<ContextBlock> blocks;
  for (int i = 1; i <= kBlocks; ++i) {
    std::string text;
    if (withSecrets) text = "card 4111 1111 1111 1111 key sk-abcdefghij0123456789 password: hunter2 ";
    while (text.size() < kBlockCharacters) text += prose;
    text.resize(kBlockCharacters);
    blocks.push_back({i, text, Citation{Citation::Source::screen, 1'710'255'600'000'000'000 + i, 3600, "s"}});
  }
  return blocks;
}

void BM_RedactCleanContext(benchmark::State& state) {
  const auto blocks = context(false);
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(blocks));
}
BENCHMARK(BM_RedactCleanContext)->Unit(benchmark::kMillisecond);

void BM_RedactSecretContext(benchmark::State& state) {
  const auto blocks = context(true);
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(blocks));
}
BENCHMARK(BM_RedactSecretContext)->Unit(benchmark::kMillisecond);

// A screen as recognition reads it: a terminal beside a mail window, 4,000 characters over 50
// lines, with a key that the terminal wrapped among them.
constexpr size_t kScreenCharacters = 4000;

std::vector<ContextBlock> screenSnippets() {
  const std::string lines[] = {
      "$ git log --oneline -3                    | Inbox (3)  Marguerite: Friday works",
      "4e703fe Scrolled text is read whole        | Re: quarterly budget - v2.14 numbers",
      "drwxr-xr-x  5 ada ada 4096 Dec 14 09:12 src | From: ops@example.org  12:41",
      "$ export DEPLOY_KEY=sk-proj-Q7xLm2Vd9KpR4t | Subject: staging cluster moved",
      "Wz8NbY3cFhAb12 (copied)                     | total 1,234.56 EUR due 2024-03-31",
  };
  std::string screen;
  for (size_t i = 0; screen.size() < kScreenCharacters; ++i) screen += lines[i % std::size(lines)] + "\n";
  screen.resize(kScreenCharacters);
  std::vector<ContextBlock> blocks;
  for (int i = 1; i <= kBlocks; ++i) {
    // A snippet from the middle of the screen, as the search cuts it.
    const size_t begin = 1000 + static_cast<size_t>(i) * 80;
    const size_t end = begin + 400;
    ContextBlock block{i, "\u2026" + screen.substr(begin, end - begin) + "\u2026",
                       Citation{Citation::Source::screen, 1'710'255'600'000'000'000 + i, 3600, "s"}};
    block.excerpt = ContextBlock::Excerpt{screen, begin, end, std::string_view("\u2026").size()};
    blocks.push_back(std::move(block));
  }
  return blocks;
}

void BM_RedactWholeScreens(benchmark::State& state) {
  const auto blocks = screenSnippets();
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(blocks));
}
BENCHMARK(BM_RedactWholeScreens)->Unit(benchmark::kMillisecond);

std::string screenOf(const std::vector<std::string>& lines) {
  std::string screen;
  for (size_t i = 0; screen.size() < kScreenCharacters; ++i) screen += lines[i % lines.size()] + "\n";
  screen.resize(kScreenCharacters);
  return screen;
}

void BM_RedactTypedScreen(benchmark::State& state) {
  const std::string screen = screenOf({
      "Marguerite: guest wifi password is heronfield42, please do not forward  | #ops  10:02",
      "$ mysql -u root -pHadrian4Pike2031 shop < schema.sql                   | Ada: merged",
      "$ PGPASSWORD='Nettle&Moss19' psql -h db.internal -U app reports        | Re: budget v2",
      "$ curl -u deploy:Marram7Grass-Tide https://api.example.org/v1/jobs     | 3 unread",
      "machine git.example.org login deploy password Tern5Harbor8Quay         | Friday works",
      "I forgot my password again, the token ring demo is at 3pm              | ok thanks",
      "$ pg_dump --password=Xq7Lm2Vd9Kp --host reports.internal mydb > out.sql",
      "drwxr-xr-x  5 ada ada 4096 Dec 14 09:12 src                            | total 1,234.56 EUR",
  });
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(screen));
}
BENCHMARK(BM_RedactTypedScreen)->Unit(benchmark::kMillisecond);

void BM_RedactProseScreen(benchmark::State& state) {
  const std::string screen = screenOf({
      "Marguerite: the password is wrong again, can you reset it?",
      "Ada: the password was reset yesterday, pin the tab with the new policy",
      "Bartholomew: the access token expired during the token ring demo",
      "Marguerite: pass the salt, and the secret is out about the launch",
      "Ada: Password is required and must be 8 characters, passwords do not match",
  });
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(screen));
}
BENCHMARK(BM_RedactProseScreen)->Unit(benchmark::kMillisecond);

void BM_RedactNeighbourhoodScreen(benchmark::State& state) {
  const std::string screen = screenOf({
      "Marguerite: the password for the print server is heronfield42, thanks   | #ops  10:02",
      "Ada: new one for the router Curlew!4471 and the NAS is Alder4Moss       | Re: budget v2",
      "Das WLAN-Passwort ist amselheide42                                      | 3 unread",
      "$ zip -P heronfield42 -r backup.zip docs/                               | Friday works",
      "host        user     password",
      "web1        deploy   kiebitzmoor77",
      "the wifi password is linen harbour swallow, the door code is 4471",
      "max_tokens: 4096, commit 3f2a9c8e7d6b5a4f3e2d1c0b9a8f7e6d5c4b3a29, v2.14.0-rc3",
      "I forgot my password again, the password is in the vault               | ok thanks",
  });
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(screen));
}
BENCHMARK(BM_RedactNeighbourhoodScreen)->Unit(benchmark::kMillisecond);

void BM_RedactLanguagesScreen(benchmark::State& state) {
  const std::string screen = screenOf({
      "heslo k wifi je lipakamen58, salasana on lokkihiekka7                   | #ops  10:02",
      "пароль: чайкапесок77   wifi şifresi martikum77   a jelszó sirályhomok7  | Re: budget v2",
      "パスワードは kamomesuna77 です   wifi密码是 haiousha77   비밀번호: galmaegi77",
      "$ ldapsearch -x -D cn=admin -w Quince77Harbor -b dc=example             | Friday works",
      "$ echo heronfield42 | sudo -S apt update && 7z a -pheronfield42 b.7z docs",
      "the passwrod is heronfield42, here you go: Kw8Rt3Lz6Qv1, 2FA backup codes: 4821 9930",
      "commit 4e8alc9fOb7d2e6a1c3b5d7f9e0a2c4b6d8e0f1a  PASS: 42  Http2Server OAuth2Client",
      "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08  backup.tar",
      "the guest password is Mistra",
      "l Harbour 61, see you at the front desk, Room 4417 is on the second floor",
  });
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(screen));
}
BENCHMARK(BM_RedactLanguagesScreen)->Unit(benchmark::kMillisecond);

// Passwords made of words and digits among the names of the same shape that are ordinary: a
// changelog beside a chat, the whole redactor, and the rule that takes them alone.
std::string madePasswordsScreen() {
  return screenOf({
      "  * Build for aarch64 and riscv64 with debhelper-13; Python3 only (Closes: #1029384)  | 10:02",
      "Marguerite: router admin / admin / Lupine!Fjord48, the NAS is Kilimanjaro83        | #ops",
      "  * New upstream release 2.14; move to Sprint42 board, Release-2291 notes           | 3 unread",
      "Sivusto     Tunnus     Salasana   nas.koti    ada        Ironweed-2290",
      "db.internal:5432:orders:app:Sandwort9904   ldap_default_authtok = Gorsefield63",
      "Upgraded to Windows11 and Office365; ChaCha20Poly1305, Salsa20; September2026 plan",
      "Ada: Order2Cash runs nightly, Marigold-Lane-66 is the guest one, see Chapter-12",
  });
}

void BM_RedactMadePasswordsScreen(benchmark::State& state) {
  const std::string screen = madePasswordsScreen();
  const OutboundRedactor redactor;
  for (auto _ : state) benchmark::DoNotOptimize(redactor.redact(screen));
}
BENCHMARK(BM_RedactMadePasswordsScreen)->Unit(benchmark::kMillisecond);

void BM_MadePasswordsRuleAlone(benchmark::State& state) {
  const std::string screen = madePasswordsScreen();
  const redaction::Tracked tracked(screen);
  for (auto _ : state) benchmark::DoNotOptimize(redaction::madePasswords(tracked));
}
BENCHMARK(BM_MadePasswordsRuleAlone)->Unit(benchmark::kMicrosecond);

void BM_UserPrompt(benchmark::State& state) {
  const auto blocks = OutboundRedactor().redact(context(true)).blocks;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RAGPrompt::user("what did we decide about the budget?", blocks, std::nullopt));
  }
}
BENCHMARK(BM_UserPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
