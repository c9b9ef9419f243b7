#pragma once

// The program's own procedures: where it starts and where the saver ends.
namespace Module1 {

void Main();
void StartSaver();
void GuardInstance();
[[noreturn]] void QuitSaver();

}  // namespace Module1
