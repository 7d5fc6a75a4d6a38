// orlume: the app program. With no word (or "app") it is the tray app; with a command word first
// it runs that developer command and exits with its status.
#include "OrlumeCore/Common/PrivateFileModes.hpp"
#include "orlume/AppSubcommands.hpp"
#include "orlume/UI/RecallApp.hpp"

int main(int argc, char** argv) {
  using namespace orlume::app;
  // Decrypted media and anything else this process writes hold the user's memory.
  orlume::PrivateFileModes::restrictNewFiles();
  const CommandArguments arguments(argv + 1, argv + argc);
  AppCommandContext context = processCommandContext();
  if (const std::optional<int> status = runCommandLine(arguments, context)) return *status;
  return orlume::ui::runRecallApp(argc, argv, context);
}
