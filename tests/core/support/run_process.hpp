// Runs a program to its end with a given environment and collects what it wrote.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace quivo::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

// `env` is the whole environment of the child, plus the sanitizer options of this process.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env);

// Starts a program with the same environment, its output discarded, and answers its process id at
// once; the caller ends it or waits for it.
pid_t start_process(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env);

}  // namespace quivo::test
