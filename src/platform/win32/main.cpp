#include <windows.h>

#include "platform/Application.h"
#include "platform/win32/Text.h"
#include "startup/Module1.h"

// Windows passes what follows the program's name as one text, "/c:1234" or
// "/p 1234" say; the program takes it whole, as UTF-8.
int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR commandLine,
                    int /*show*/) {
  std::string text = platform::win32::Narrow(commandLine);
  static char name[] = "Veltrin.scr";
  char* argv[] = {name, text.data(), nullptr};
  return platform::Run(2, argv, &Module1::Main);
}
