#pragma once

namespace platform {

// Runs the program: hands it its command line through programMain, then keeps
// the event loop going while any of its windows is loaded.
int Run(int argc, char** argv, void (*programMain)());

// For the platform layer itself.
void EnsureToolkit();  // starts Qt on first use; ends the program if there is no display
void LastWindowUnloaded();
void SetCommandLine(int argc, char** argv);

}  // namespace platform
