#pragma once

#include <functional>
#include <string>

// Starts a child that writes one line to the descriptor it is given once it is ready (an X
// server's display number, a message bus's address) and returns that line. start gets the
// write end, which stays open in the child under the same number.
std::string readReadyLine(const std::function<void(int writeFd)>& start, const std::string& what);
