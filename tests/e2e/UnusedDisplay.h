#pragma once

#include <string>

// A display number that no server answers on, held back from other tests' Xvfb the way X
// servers reserve numbers: a lock file naming this live process.
class UnusedDisplay {
 public:
  UnusedDisplay();
  ~UnusedDisplay();
  UnusedDisplay(const UnusedDisplay&) = delete;
  UnusedDisplay& operator=(const UnusedDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string lockPath_;
};
